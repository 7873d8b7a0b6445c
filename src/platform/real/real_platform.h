#pragma once
// The real back ends: the user's terminal through ncursesw, termios serial
// devices, the built-in modem, the system clock with poll(), and signal handling.
