#pragma once
// The measurements behind the bench/ scripts, one function a measurement; each
// takes its own arguments and returns the process's exit status.
namespace zorvik::bench {

int zmodem_transfer(int argc, char** argv);
int xymodem_receive(int argc, char** argv);
int sealink_window(int argc, char** argv);
int protocol_transfer(int argc, char** argv);
int display_path(int argc, char** argv);

}  // namespace zorvik::bench
