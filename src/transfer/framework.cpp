#include "transfer/framework.h"

#include <algorithm>

#include "screen/input.h"
#include "screen/messages.h"
#include "serial/timed.h"
#include "shell/shell.h"
#include "support/text.h"
#include "support/time_base.h"
#include "transfer/file_helpers.h"
#include "transfer/sealink.h"

#include "transfer/zmodem.h"

namespace zorvik {

namespace {

constexpr std::array<std::string_view, 21> kStatusMessages = {
    "",
    "Receiver Cancelled Xfer",
    "Sender Cancelled Xfer",
    "You Cancelled Xfer",
    "Too Many Errors, Xfer Cancelled",
    "Waiting for NAK",
    "Received NAK",
    "Receiving File",
    "Waiting for ACK",
    "Waiting For File...",
    "Received ACK",
    "End of File Received",
    "Lost Carrier Signal",
    "End of File Transfer",
    "Sending File",
    "Waiting for Response...",
    "CRC Error",
    "File Position Error",
    "Receiver Skipped File",
    "Fatal Error Occured",
    "Getting File Header",
};

constexpr size_t kSpecMax = 40;  // what the working settings hold of a typed spec
constexpr size_t kPromptWidth = 52;
constexpr int kMenuWidth = 17;
// Bytes moved between two looks at the keyboard and carrier by after_bytes,
// so that a flood of bytes cannot shut out Esc.
constexpr size_t kBytesBetweenChecks = 2048;

void dispatch_cancelled(TransferContext& t, bool upload) {
  show_status(t.ui, upload ? "Upload Cancelled" : "Download Cancelled");
}

// Runs the chosen protocol on a prepared line; FALSE when the protocol is not
// available here (the caller shows the cancel status instead).
bool protocol_available(TransferContext&, uint8_t p) {
  if (p >= kProtocolFirstExternal && p <= kProtocolLastExternal) return true;
  return p >= kProtocolAscii && p <= kProtocolZmodem;
}

void run_protocol(TransferContext& t, uint8_t p, const std::string& spec, bool upload) {
  switch (p) {
    case kProtocolAscii:
      upload ? ascii_upload(t, t.Settings.Ascii, spec) : ascii_download(t, t.Settings.Ascii, spec);
      break;
    case kProtocolSealink: upload ? sealink_send(t, spec) : sealink_receive(t, spec); break;
    case kProtocolXmodem:
    case kProtocolXmodem1k:
      upload ? xmodem_send(t, spec, p == kProtocolXmodem1k)
             : xmodem_receive(t, spec, p == kProtocolXmodem1k);
      break;
    case kProtocolYmodem:
    case kProtocolYmodem1k:
      upload ? ymodem_send(t, spec, p == kProtocolYmodem1k)
             : ymodem_receive(t, spec, p == kProtocolYmodem1k);
      break;
    case kProtocolZmodem: upload ? zmodem_send(t, spec) : zmodem_receive(t, spec); break;
    default:
      if (p < kProtocolFirstExternal || p > kProtocolLastExternal) break;
      if (t.run_external_protocol) {
        t.run_external_protocol(t, spec, p, upload);
        break;
      }
      run_external_protocol(t.ui, t.driver.PortIsOpen ? t.driver.device() : nullptr,
                            t.Settings.ExternalProtocols[p - kProtocolFirstExternal], !upload,
                            t.config.ComPort, t.LineBps, spec, t.Settings.NoiseAfterTransfer,
                            !t.config.ReturnAfterPrograms);
      break;
  }
}

void run_transfer(TransferContext& t, uint8_t p, const std::string& spec, bool upload) {
  prepare_line(t);
  run_protocol(t, p, spec, upload);
  restore_line(t);
  t.TypedText.clear();
}

// The prompt shared by upload and download: the check decides whether the
// edited text is accepted.
template <typename Check>
bool ask_file(Toolkit& ui, std::string& text, std::string_view prompt, Check accept) {
  std::string field = pad_right(text, std::max(kPromptWidth, text.size()));
  open_window(ui, 9, 9, 69, 15, 1, true, "");
  write_at(ui, 3, 3, kNormal, prompt);
  write_at(ui, 3, 5, kHighlight, ">");
  bool escaped = false;
  for (;;) {
    ui.console.goto_xy(4, 5);
    field = edit_line(ui, escaped, field);
    if (escaped) break;
    std::string answer = trim_right(field);
    if (accept(answer)) {
      field = answer;
      break;
    }
  }
  close_window(ui);
  if (!escaped) text = field;
  return !escaped;
}

}  // namespace

std::string_view correction_text(int kind) {
  switch (kind) {
    case kCheckSum: return "Check Sum";
    case kCrc: return "CRC";
    case kCrc16: return "CRC - 16";
    case kCrc32: return "CRC - 32";
    default: return " ";
  }
}

std::string_view status_message_text(int number) {
  if (number < 1 || number >= static_cast<int>(kStatusMessages.size())) return "";
  return kStatusMessages[static_cast<size_t>(number)];
}

// ---- Entry points -------------------------------------------------------------

void upload_command(TransferContext& t, uint8_t protocol) {
  t.Settings = t.config.Transfer;
  const uint8_t p = choose_protocol(t.ui, "Up Load", protocol, t.Settings.ExternalProtocols);
  std::string text;
  bool cancelled = p == kProtocolNone;
  if (!cancelled) {
    text = t.Settings.UploadDir.value() + guess_file_name(t.config.GuessFilenames, t.TypedText);
    cancelled = !ask_upload_file(t.ui, text);
    // The working settings keep 40 characters; the transfer uses all that was typed.
    if (!cancelled) t.Settings.UploadDir.set(text.substr(0, std::min(text.size(), kSpecMax)));
  }
  if (cancelled || !protocol_available(t, p)) {
    dispatch_cancelled(t, true);
    return;
  }
  run_transfer(t, p, trim_right(text), true);
}

void download_command(TransferContext& t, uint8_t protocol) {
  t.Settings = t.config.Transfer;
  const uint8_t p = choose_protocol(t.ui, "Down Load", protocol, t.Settings.ExternalProtocols);
  bool cancelled = p == kProtocolNone;
  std::string spec = t.Settings.DownloadDir.value();
  if (!cancelled && !is_batch_protocol(p)) {
    bool ask = p <= kProtocolZmodem;
    if (p >= kProtocolFirstExternal && p <= kProtocolLastExternal)
      ask = t.Settings.ExternalProtocols[p - kProtocolFirstExternal].AskFileName;
    if (ask) {
      std::string text = spec + guess_file_name(t.config.GuessFilenames, t.TypedText);
      cancelled = !ask_download_file(t.ui, text, program_files(t));
      if (!cancelled) {
        spec = trim_right(text);
        t.Settings.DownloadDir.set(spec.substr(0, std::min(spec.size(), kSpecMax)));
      }
    }
  }
  if (cancelled || !protocol_available(t, p)) {
    dispatch_cancelled(t, false);
    return;
  }
  run_transfer(t, p, spec, false);
}

void auto_download(TransferContext& t) {
  t.Settings = t.config.Transfer;
  run_transfer(t, kProtocolZmodem, t.Settings.DownloadDir.value(), false);
}

uint8_t choose_protocol(Toolkit& ui, std::string_view title, uint8_t initial,
                        const std::array<ExternalProtocol, 6>& externals) {
  Menu menu(57, 3, kMenuWidth, title);
  // "1K-Xmodem" has its hot key K in second place.
  for (size_t i = 0; i < ProtocolNames.size(); ++i) menu.item(ProtocolNames[i], i == 3 ? 2 : 1);
  int initial_item = initial >= 1 && initial <= 7 ? initial : 0;
  for (int k = 1; k <= 6; ++k) {
    const std::string name = externals[k - 1].Name.str().substr(0, kMenuWidth);
    if (is_blank(name)) continue;
    std::string item = std::string(1, static_cast<char>('0' + k)) + ": " + name;
    menu.item(item.substr(0, kMenuWidth));
    if (initial == 99 + k) initial_item = menu.count();
  }
  menu.item("Quit/None");

  const char key = pick_from_menu(ui, menu.starting_at(initial_item));
  switch (key) {
    case 'A': return kProtocolAscii;
    case 'S': return kProtocolSealink;
    case 'X': return kProtocolXmodem;
    case 'K': return kProtocolXmodem1k;
    case 'R': return kProtocolYmodem;
    case 'Y': return kProtocolYmodem1k;
    case 'Z': return kProtocolZmodem;
    default:
      if (key >= '1' && key <= '6') return static_cast<uint8_t>(99 + (key - '0'));
      return kProtocolNone;
  }
}

std::string guess_file_name(bool guess_filenames, std::string_view history) {
  if (!guess_filenames) return "";
  std::string h = upper_case(history);
  // Positions below are 1-based, as the history is read: at(q) is the q-th character.
  auto at = [&h](size_t q) { return h[q - 1]; };
  size_t p = 0;
  bool found = false;
  for (;;) {
    const size_t dot = h.find('.');
    p = dot == std::string::npos ? 0 : dot + 1;
    if (p == 0) break;
    if (p + 1 < h.size() && at(p + 1) != ' ') {
      found = true;
      break;
    }
    h.erase(0, p);
  }
  if (!found) return "";
  auto name_char = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'); };
  std::string ext = ".";
  for (size_t q = p + 1; q < h.size() && q - p < 4 && name_char(at(q)); ++q) ext += at(q);
  std::string name;
  for (size_t q = p - 1; q > 0 && p - q < 9; --q) {
    const char c = at(q);
    if (!(name_char(c) || c == '&' || c == '-' || c == '_')) break;
    name.insert(name.begin(), c);
  }
  return name + ext;
}

bool ask_upload_file(Toolkit& ui, std::string& text) {
  return ask_file(ui, text, "Enter Filename and Path, (Wildcards Allowed)",
                  [&ui](const std::string& answer) {
                    int code = 0;
                    find_files(answer, code);
                    if (code != 0) show_dos_error(ui, code);
                    return code == 0;
                  });
}

bool ask_download_file(Toolkit& ui, std::string& text, const std::vector<std::string>& reserved) {
  return ask_file(ui, text, "Enter Filename and Path", [&ui, &reserved](std::string& answer) {
    File f;
    int r = f.open(answer, OpenMode::Read) ? 0 : f.last_error;
    f.close();
    // A directory, or a drive, is not a file name.
    if (!answer.empty() && (answer.back() == '/' || answer.back() == '\\' || answer.back() == ':'))
      r = dos::kAccessDenied;
    // A free name is taken as it stands unless it is one of the program's own.
    if (r == dos::kFileNotFound || r == 0) return make_unique_name(ui, answer, reserved);
    show_dos_error(ui, r);
    return false;
  });
}

bool make_unique_name(Toolkit& ui, std::string& path, const std::vector<std::string>& reserved) {
  auto probe = [&reserved](const std::string& p) {
    if (names_program_file(reserved, p)) return 0;
    File f;
    int r = f.open(p, OpenMode::Read) ? 0 : f.last_error;
    f.close();
    // A link to nowhere is a taken name too: creating the file through it would
    // write wherever it points.
    if (r == dos::kFileNotFound && path_kind_no_follow(p) != PathKind::None) r = 0;
    return r;
  };
  const int r = probe(path);
  if (r == dos::kFileNotFound) return true;
  if (r != 0) {
    show_dos_error(ui, r);
    return false;
  }
  size_t pos = path.find_last_not_of(' ');
  if (pos == std::string::npos) pos = 0;
  std::string candidate = path;
  if (candidate.empty()) candidate = " ";
  for (char d = '0'; d <= '9'; ++d) {
    candidate[pos] = d;
    if (probe(candidate) == dos::kFileNotFound) {
      path = candidate;
      return true;
    }
  }
  show_error(ui, "Too many versions of same file");
  return false;
}

// ---- Line preparation -------------------------------------------------------------

void prepare_line(TransferContext& t) {
  t.KeptPort = t.driver.CurrentPort;
  t.driver.read_line_parameters(t.KeptPort);
  const uint8_t index = t.KeptPort.BaudIndex;
  t.LineBps = index >= 1 && index <= 9 ? BaudTable[index] : BaudTable[1];
  PortParams line = t.KeptPort;
  line.DataBits = 8;
  line.Parity = 'N';
  line.StopBits = 1;
  t.driver.set_line_parameters(line);
}

void restore_line(TransferContext& t) { t.driver.set_line_parameters(t.KeptPort); }

void send_cancel(TransferContext& t) {
  static constexpr uint8_t kCancel[16] = {
      ctl::CAN, ctl::CAN, ctl::CAN, ctl::CAN, ctl::CAN, ctl::CAN, ctl::CAN, ctl::CAN,
      ctl::BS,  ctl::BS,  ctl::BS,  ctl::BS,  ctl::BS,  ctl::BS,  ctl::BS,  ctl::BS};
  t.driver.send_bytes(kCancel, sizeof kCancel);
  wait_transmitter_empty(t.driver);
  clear_buffer(t.driver.ReceiveBuffer);
}

bool check_line(TransferContext& t, int count, int correction, bool cancel_on_esc) {
  if (check_abort(t.ui, false)) {
    show_status_line(t, count, correction, kMsgYouCancelled);
    if (cancel_on_esc) send_cancel(t);
    return true;
  }
  if (!t.driver.CarrierDetected) {
    show_status_line(t, count, correction, kMsgLostCarrier);
    return true;
  }
  return false;
}

void end_protocol_run(TransferContext& t, bool failed, bool erase_partial) {
  if (t.Settings.NoiseAfterTransfer) failed ? failure_tune(t.ui) : success_tune(t.ui);
  close_quietly(t.TransferFile);
  if (failed && erase_partial && t.Settings.DeleteFailedDownloads && !t.TransferPath.empty())
    erase_file(t.TransferPath);
  t.TransferPath.clear();
  t.events->end();
  cursor_normal(t.ui);
}

uint32_t time_stamp(TransferContext& t) { return seconds_since(t.ui.platform.clock, 0); }

// ---- Line helpers -------------------------------------------------------------------

Rx after_bytes(TransferContext& t, size_t moved) {
  t.BytesSinceCheck += moved;
  if (t.BytesSinceCheck < kBytesBetweenChecks) return Rx::Byte;
  t.BytesSinceCheck = 0;
  if (t.driver.platform.key_waiting() && check_abort(t.ui, false)) return Rx::Esc;
  if (!t.driver.CarrierDetected) return Rx::LostCarrier;
  return Rx::Byte;
}

Rx wait_line(TransferContext& t, Deadline until) {
  SerialDriver& d = t.driver;
  if (buffer_empty(d.ReceiveBuffer)) {
    for (;;) {
      const LineEvent e = wait_line(d, until, true);
      if (e == LineEvent::Byte) break;
      if (e == LineEvent::NoCarrier) return Rx::LostCarrier;
      if (e == LineEvent::Timeout) return Rx::Timeout;
      if (check_abort(t.ui, false)) return Rx::Esc;
      // Any other key is thrown away and the wait goes on.
    }
  }
  // A wait that finds bytes at once never looks at the keyboard: they are
  // counted, so that a flood cannot shut out Esc.
  return after_bytes(t, 1);
}

Rx wait_byte(TransferContext& t, uint8_t& b, uint8_t limit) {
  b = 0;
  const Rx r = wait_line(t, Deadline::seconds(limit));
  if (r == Rx::Byte) b = get_byte(t.driver.ReceiveBuffer);
  return r;
}

Rx receive_checked(TransferContext& t, uint8_t& b, uint8_t limit, int count, int correction,
                   bool cancel_on_esc) {
  const Rx r = wait_byte(t, b, limit);
  if (r == Rx::Esc) {
    show_status_line(t, count, correction, kMsgYouCancelled);
    if (cancel_on_esc) send_cancel(t);
  } else if (r == Rx::LostCarrier) {
    show_status_line(t, count, correction, kMsgLostCarrier);
  }
  return r;
}

void send_byte(TransferContext& t, uint8_t b) { t.driver.send_byte(b); }
void send_bytes(TransferContext& t, const uint8_t* data, size_t len) {
  t.driver.send_bytes(data, len);
}
void wait_sent(TransferContext& t) { wait_transmitter_empty(t.driver); }

}  // namespace zorvik
