#include "config/config.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/files.h"
#include "screen/messages.h"
#include "screen/window.h"

namespace zorvik {

std::string config_file_path(const std::string& program_dir) { return program_dir + "ZORVIK.CFG"; }

// 30 characters of directory plus a 10-character file name fill a path field.
constexpr size_t kMaxDefaultDirectory = 30;

std::string default_directory(const std::string& program_dir, const std::string& home) {
  if (program_dir.size() <= kMaxDefaultDirectory) return program_dir;
  if (home.empty()) return "";
  std::string base = home;
  while (!base.empty() && base.back() == '/') base.pop_back();
  std::string fallback = base + "/.zorvik/";
  return fallback.size() <= kMaxDefaultDirectory ? fallback : "";
}

std::string default_directory(const std::string& program_dir) {
  const char* home = std::getenv("HOME");
  return default_directory(program_dir, home ? home : "");
}

void set_config_defaults(ConfigRecord& c, const std::string& program_dir) {
  const std::string d = default_directory(program_dir);

  c.DialPrefix[0].set_padded("ATDT*70");
  c.DialPrefix[1].set_padded("ATDT 9,");
  c.DialPrefix[2].set_padded("ATDT 1");
  // Only its length and the 25 spaces; the rest of the field stays as it was.
  c.SpareText.set(std::string(25, ' '));
  c.InitString.set_padded("ATM1X4Q0V1S0=0S11=50&D1&C1S7=50|");
  c.HomeDir.set_padded(d);
  c.PhoneFilePath.set_padded(d + "ZORVIK.PHN");
  c.ScreenCapturePath.set_padded(d + "ZORVIK.SCR");
  for (auto& p : c.ProgramPath) p.set_padded("/");
  c.TagLine.set_padded("Witty quote goes here...................");
  c.LogFilePath.set_padded(d + "ZORVIK.LOG");
  c.SessionCapturePath.set_padded(d + "ZORVIK.SES");
  c.AttentionString.set_padded("+++");
  c.HangUpString.set_padded("ATH0|");
  c.AnswerString.set_padded("ATA|");
  c.CancelDialString.set_padded("|");
  c.DialSuffix.set_padded("|");
  c.GuessFilenames = true;
  c.BackgroundColor = 0;
  c.TextColor = 7;
  c.ComPort = 2;
  // The default port's IRQ, vector and base address (COM2).
  c.PortIrq = 3;
  c.PortVector = 11;
  c.DialWaitSeconds = 45;
  c.RedialPauseSeconds = 4;
  c.DateFormat = 1;
  c.PortBase = 0x2F8;
  c.Spare641 = 47;
  c.Use12HourClock = true;
  c.LocalEchoDefault = false;
  c.NoiseOnConnect = true;
  c.Spare645 = 1;
  c.HangUpWithDtr = true;
  c.Spare647 = {1, 1};
  c.DirectVideo = true;
  c.Spare650 = {1, 1, 1, 1, 1, 1};

  TransferSettings& t = c.Transfer;
  t.DownloadDir.set_padded(d);
  t.UploadDir.set_padded(d);
  t.Spare82 = 0;
  t.NoiseAfterTransfer = true;
  t.Spare84 = {1, 1};
  t.DeleteFailedDownloads = false;
  t.XonXoff = true;
  t.CtsRts = false;
  t.DsrDtr = false;
  t.Spare90 = {1, 1, 1, 1, 1, 1};
  for (auto& p : t.ExternalProtocols) {
    p.Name.set_padded("");
    p.UploadBatch.set_padded("");
    p.DownloadBatch.set_padded("");
    p.AskFileName = true;
    p.SpareFlag = 1;
  }
  t.Ascii = AsciiSettings{};
  t.Spare353 = 1;
  t.Spare354 = 90;
  t.Spare356 = {0, 0};
  t.Spare358 = 35;
  t.Spare359 = 1;
  t.Spare360 = 13;
  t.ZmodemRecvCrashRecovery = false;
  t.ZmodemSendCrashRecovery = false;
  t.ZmodemCrc32 = true;
  t.ZmodemAutoDownload = true;
  t.Spare365 = {0, 0};

  c.DefaultEntry = factory_phone_entry();
}

namespace {

// The fallback default directory is the user's own: create it private.
void make_default_directory(const std::string& dir, const std::string& program_dir) {
  if (dir.empty() || dir == program_dir) return;
  std::error_code ec;
  if (std::filesystem::create_directory(dir, ec))
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, ec);
  // A failure shows later, when a file is written there, with its own message.
}

}  // namespace

void load_config(Toolkit& ui, ConfigRecord& c, const std::string& program_dir) {
  const std::string path = config_file_path(program_dir);
  File f;
  // Read and write, as the program always opened it: a read-only file counts
  // as missing and gets defaults (which then cannot be written over it).
  if (!f.open(path, OpenMode::ReadWrite)) {
    show_error(ui, "Configuration file not found");
    show_status(ui, "Using default configuration");
    set_config_defaults(c, program_dir);
    make_default_directory(default_directory(program_dir), program_dir);
    save_config(ui, c, program_dir);
    return;
  }
  show_status(ui, "Reading configuration file");
  // A short file leaves the fields it lacks at their defaults, not at what
  // memory held; nothing past the record's length is read.
  ConfigRecord defaults = c;
  set_config_defaults(defaults, program_dir);
  std::array<uint8_t, ConfigRecord::kBytes> image = encode(defaults);
  // A device or FIFO under that name could block the read for ever; it reads
  // as an empty file.
  int read_error = 0;
  if (!f.is_device()) {
    f.read(image.data(), image.size());
    read_error = f.last_error;
  }
  f.close();
  decode(c, image.data());
  if (read_error != 0) show_dos_error(ui, read_error);
}

int save_config(Toolkit& ui, const ConfigRecord& c, const std::string& program_dir) {
  show_status(ui, "Updating configuration file");
  const std::array<uint8_t, ConfigRecord::kBytes> image = encode(c);
  const int code =
      write_file_atomically(config_file_path(program_dir), image.data(), image.size(), 0600);
  if (code != 0) show_dos_error(ui, code);
  return code;
}

}  // namespace zorvik
