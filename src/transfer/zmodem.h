#pragma once
// Zmodem, protocol 7: zmodem_send and zmodem_receive (declared in framework.h)
// and the link layer they share. The framework dispatches protocol 7, and its
// auto_download runs zmodem_receive, once this header is present.
#include "transfer/zmodem_link.h"
