/*
 * Sends and receives plain text over the serial driver. Upload reads the first file matching the
 * pattern line by line and rebuilds each line's end from the settings. It sends the line byte by
 * byte with pacing, then waits for the pacing character or deals with an abort character and XOFF.
 * Download wakes the remote with carriage returns and translates line ends into a buffer. It
 * writes that buffer to the file every 128 bytes while XOFF holds the remote back. Both play a
 * tune at the end when NoiseAfterTransfer is set.
 */
#include "transfer/ascii.h"

#include <string>
#include <vector>

#include "screen/messages.h"
#include "serial/timed.h"
#include "transfer/file_helpers.h"
#include "transfer/framework.h"

namespace zorvik {

namespace {

// Line cap for reading and for a sent line together with its end.
constexpr size_t kLineMax = 255;
constexpr size_t kFlushAt = 128;
// A blank CRLF line is sent as this many spaces before its CRLF.
constexpr int kExpandedSpaces = 78;
constexpr uint8_t kAsciiWaitSeconds = 2;

// Reads a text file line by line: LF ends a line (a CR before it belongs to
// the line end), Ctrl-Z ends the file, as DOS text files do.
class TextReader {
 public:
  explicit TextReader(File& f) : f_(f) {}
  // FALSE at the end of the file. A line longer than 255 characters keeps its
  // first 255; the rest is skipped. error is set on a read error (the line
  // read so far is still given).
  bool read_line(std::string& line, bool& error) {
    line.clear();
    error = false;
    if (at_end()) return false;
    bool any = false;
    for (;;) {
      if (pos_ == len_ && !fill(error)) break;
      const uint8_t c = buf_[pos_];
      // The Ctrl-Z is not consumed and ended_ is set, so every later read reports the end.
      if (c == 0x1A) {
        ended_ = true;
        break;
      }
      ++pos_;
      any = true;
      if (c == '\n') {
        // The CR is dropped only when the line was not cut short.
        if (!line.empty() && line.back() == '\r' && line.size() <= kLineMax) line.pop_back();
        return true;
      }
      // The line grows to at most 256 characters; the rest of a longer line is read and discarded.
      if (line.size() <= kLineMax) line += static_cast<char>(c);
    }
    if (line.size() > kLineMax) line.resize(kLineMax);
    // A last line with no LF still counts, as does an error even with nothing read.
    return any || error;
  }
  bool at_end() {
    if (ended_) return true;
    bool error = false;
    return pos_ == len_ && !fill(error);
  }

 private:
  bool fill(bool& error) {
    if (ended_) return false;
    len_ = f_.read(buf_, sizeof buf_);
    pos_ = 0;
    if (f_.last_error != 0) error = true;
    // A zero-length read marks the end, so later fills read nothing more.
    if (len_ == 0) ended_ = true;
    return len_ > 0;
  }
  File& f_;
  uint8_t buf_[4096];
  size_t len_ = 0, pos_ = 0;
  bool ended_ = false;
};

// Mode 0 gives CR, mode 2 gives CRLF, any other mode nothing. For example, cr_mode 0 with lf_mode
// 0 yields "\r\n", and both at 2 yield "\r\n\r\n". TextReader removes the line's own CR and LF, so
// the end is built only from these modes.
std::string line_end(uint8_t cr_mode, uint8_t lf_mode) {
  std::string end;
  if (cr_mode == 0)
    end += "\r";
  else if (cr_mode == 2)
    end += "\r\n";
  if (lf_mode == 0)
    end += "\n";
  else if (lf_mode == 2)
    end += "\r\n";
  return end;
}

void pause_tenths(TransferContext& t, uint8_t tenths) {
  if (tenths != 0) t.driver.platform.delay(tenths * 100);
}

// The sender's flow control around a write: XOFF before, XON after.
void flow(TransferContext& t, uint8_t c) {
  // Throws away bytes still waiting to go out. The flow byte is sent only when XON/XOFF is
  // enabled, but the wait and the pause happen regardless.
  clear_buffer(t.driver.TransmitBuffer);
  if (t.driver.XonXoffEnabled) send_byte(t, c);
  wait_sent(t);
  t.driver.platform.delay(50);
}

}  // namespace

bool ascii_upload(TransferContext& t, const AsciiSettings& a, const std::string& pattern) {
  Toolkit& ui = t.ui;
  SerialDriver& d = t.driver;
  int code = 0;
  const std::vector<FoundFile> found = find_files(pattern, code);
  File file;
  // Only the first matching file is sent.
  if (code == 0 && !file.open(found.front().path, OpenMode::Read)) code = file.last_error;
  if (code != 0) {
    show_dos_error(ui, code);
    if (t.Settings.NoiseAfterTransfer) failure_tune(ui);
    return false;
  }
  bool failed = false, stopped = false;
  int waits = 0;
  TextReader reader(file);
  std::string line;
  while (!failed && !stopped && !reader.at_end()) {
    bool read_error = false;
    if (!reader.read_line(line, read_error)) break;
    if (read_error) {
      // The line already read is still sent; failed ends the loop after it.
      show_dos_error(ui, file.last_error ? file.last_error : dos::kReadError);
      failed = true;
    }
    line += line_end(a.UploadCrMode, a.UploadLfMode);
    // The cap counts the line end too, so an overlong line can lose part of its end.
    if (line.size() > kLineMax) line.resize(kLineMax);
    if (a.ExpandBlankLines && line == "\r\n") line.insert(0, kExpandedSpaces, ' ');
    for (char ch : line) {
      uint8_t c = static_cast<uint8_t>(ch);
      if (a.StripHighBits) c &= 0x7F;
      send_byte(t, c);
      wait_sent(t);
      if (a.EchoDuringUpload) ui.console.write(c);
      pause_tenths(t, a.CharPaceTenths);
    }
    pause_tenths(t, a.LinePaceTenths);
    // With a pacing character, the next line waits for it in two-second waits. Esc, lost carrier,
    // the abort character or more than nine timeouts in a row fail the upload.
    if (a.PacingChar != 0) {
      uint8_t b = 0;
      for (;;) {
        const Rx r = wait_byte(t, b, kAsciiWaitSeconds);
        if (r == Rx::Esc || r == Rx::LostCarrier) {
          failed = true;
          break;
        }
        if (r == Rx::Timeout && ++waits > 9) failed = true;
        if (r == Rx::Byte && a.RemoteAbortChar != 0 && b == a.RemoteAbortChar) failed = true;
        if (failed || (r == Rx::Byte && b == a.PacingChar)) break;
      }
      // The timeout count is reset for each line.
      waits = 0;
    } else {
      // Without pacing, the bytes received meanwhile are drained, watching for the abort character
      // and XOFF.
      while (!failed && d.receive_waiting()) {
        const uint8_t b = get_byte(d.ReceiveBuffer);
        if (a.RemoteAbortChar != 0 && b == a.RemoteAbortChar) {
          failed = true;
        } else if (b == ctl::XOFF && d.XonXoffEnabled) {
          // Wait for XON; after about 20 seconds sending simply resumes.
          int n = 0;
          for (;;) {
            uint8_t x = 0;
            const Rx r = wait_byte(t, x, kAsciiWaitSeconds);
            if (r == Rx::Esc || r == Rx::LostCarrier) {
              failed = true;
              break;
            }
            // After ten timeouts (n above 9), sending resumes without an XON.
            if (r == Rx::Timeout) ++n;
            if ((r == Rx::Byte && x == ctl::XON) || n > 9) break;
          }
        }
      }
    }
    stopped = check_abort(ui, stopped);
    if (!d.CarrierDetected) failed = true;
  }
  file.close();
  if (t.Settings.NoiseAfterTransfer) failed ? failure_tune(ui) : success_tune(ui);
  return !failed;
}

bool ascii_download(TransferContext& t, const AsciiSettings& a, const std::string& path) {
  Toolkit& ui = t.ui;
  SerialDriver& d = t.driver;
  open_status_window(t, "ASCII", path, true);
  if (!t.TransferFile.create(path)) {
    show_dos_error(ui, t.TransferFile.last_error);
    end_protocol_run(t, true, false);
    return false;
  }
  bool failed = false, stop = false;
  uint32_t count = 0;
  int timeouts = 0;
  std::string buffer;

  // Wake the remote with carriage returns until it says something.
  clear_buffer(d.TransmitBuffer);
  // The first CR goes out before any wait; each timeout below sends another.
  send_byte(t, ctl::CR);
  wait_sent(t);
  d.platform.delay(100);
  uint8_t c = 0;
  // The byte that answers the wake-up is the first of the text, kept like the rest.
  bool woken = false;
  while (!stop) {
    const Rx r = wait_byte(t, c, kAsciiWaitSeconds);
    if (r == Rx::Byte) {
      woken = true;
      break;
    }
    if (r == Rx::LostCarrier) break;  // the download's own check reports it
    if (r == Rx::Esc) {
      stop = true;
      break;
    }
    ++timeouts;
    send_byte(t, ctl::CR);
    wait_sent(t);
    d.platform.delay(100);
    // Gives up after the eleventh silent wait.
    stop = timeouts > 10;
    stop = check_abort(ui, stop);
  }

  const uint32_t start = time_stamp(t);
  // Writes what the buffer holds, with the remote held by XOFF meanwhile.
  auto flush = [&] {
    flow(t, ctl::XOFF);
    show_progress(t, count, start);
    const size_t n = t.TransferFile.write(buffer.data(), buffer.size());
    if (n < buffer.size() || t.TransferFile.last_error != 0) {
      show_dos_error(ui, t.TransferFile.last_error ? t.TransferFile.last_error : dos::kDiskFull);
      failed = true;
      stop = true;
    }
    buffer.clear();
    timeouts = 0;
    flow(t, ctl::XON);
  };
  timeouts = 0;
  while (!stop) {
    // The first pass reuses the byte that answered the wake-up instead of waiting.
    const Rx r = woken ? Rx::Byte : wait_byte(t, c, kAsciiWaitSeconds);
    woken = false;
    bool esc = r == Rx::Esc;
    if (r == Rx::Timeout) {
      ++timeouts;
    } else if (r == Rx::Byte) {
      if (a.RemoteAbortChar != 0 && c == a.RemoteAbortChar) {
        failed = true;
        stop = true;
        show_status_line(t, timeouts, 0, kMsgSenderCancelled);
      } else if (c != ctl::XON && c != ctl::XOFF) {
        // LF mode 2 puts a CR before each LF.
        if (a.DownloadLfMode == 2 && c == ctl::LF) buffer += '\r';
        // Stripping comes before the CR and LF tests, so 0x8D is treated as a CR.
        if (a.StripHighBits) c &= 0x7F;
        if (!(a.DownloadCrMode == 1 && c == ctl::CR) && !(a.DownloadLfMode == 1 && c == ctl::LF))
          buffer += static_cast<char>(c);
        // count includes bytes that modes 1 drop from the file.
        ++count;
        // CR mode 2 adds an LF after each CR: a received CR is stored as "\r\n".
        if (a.DownloadCrMode == 2 && c == ctl::CR) buffer += '\n';
        // The Ctrl-Z is stored before the download ends.
        if (c == ctl::SUB) stop = true;
      }
    }
    // Flushes at 128 bytes, and also when stop was set above.
    if (buffer.size() >= kFlushAt || stop) flush();
    // Ten consecutive timeouts end the download without marking it failed; each flush restarts the
    // count.
    if (timeouts > 9) stop = true;
    if (!stop && (esc || check_abort(ui, false))) {
      failed = true;
      stop = true;
      show_status_line(t, timeouts, 0, kMsgYouCancelled);
    }
    if (!stop && (r == Rx::LostCarrier || !d.CarrierDetected)) {
      failed = true;
      stop = true;
      show_status_line(t, timeouts, 0, kMsgLostCarrier);
    }
  }
  // What came after the last flush, before the silence, Esc or the lost line.
  if (!buffer.empty() && t.TransferFile.is_open()) flush();
  end_protocol_run(t, failed, false);
  return !failed;
}

}  // namespace zorvik
