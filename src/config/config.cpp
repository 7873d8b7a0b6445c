#include "config/config.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/files.h"
#include "screen/messages.h"
#include "screen/window.h"

namespace zorvik {

namespace {

uint8_t flag(bool b) { return b ? 1 : 0; }

template <size_t N>
void store_bytes(const std::array<uint8_t, N>& a, uint8_t* out) {
  for (size_t i = 0; i < N; ++i) out[i] = a[i];
}
template <size_t N>
void load_bytes(std::array<uint8_t, N>& a, const uint8_t* in) {
  for (size_t i = 0; i < N; ++i) a[i] = in[i];
}

constexpr size_t kTransferOffset = 656;
constexpr size_t kDefaultEntryOffset = 1023;

}  // namespace

void encode(const ExternalProtocol& p, uint8_t* out) {
  p.Name.store(out + 0);
  p.UploadBatch.store(out + 13);
  p.DownloadBatch.store(out + 26);
  out[39] = flag(p.AskFileName);
  out[40] = p.SpareFlag;
}

void decode(ExternalProtocol& p, const uint8_t* in) {
  p.Name.load(in + 0);
  p.UploadBatch.load(in + 13);
  p.DownloadBatch.load(in + 26);
  p.AskFileName = in[39] != 0;
  p.SpareFlag = in[40];
}

void encode(const AsciiSettings& a, uint8_t* out) {
  out[0] = flag(a.StripHighBits);
  out[1] = flag(a.EchoDuringUpload);
  out[2] = flag(a.ExpandBlankLines);
  out[3] = a.UploadCrMode;
  out[4] = a.UploadLfMode;
  out[5] = a.DownloadCrMode;
  out[6] = a.DownloadLfMode;
  out[7] = a.CharPaceTenths;
  out[8] = a.LinePaceTenths;
  out[9] = a.RemoteAbortChar;
  out[10] = a.PacingChar;
}

void decode(AsciiSettings& a, const uint8_t* in) {
  a.StripHighBits = in[0] != 0;
  a.EchoDuringUpload = in[1] != 0;
  a.ExpandBlankLines = in[2] != 0;
  a.UploadCrMode = in[3];
  a.UploadLfMode = in[4];
  a.DownloadCrMode = in[5];
  a.DownloadLfMode = in[6];
  a.CharPaceTenths = in[7];
  a.LinePaceTenths = in[8];
  a.RemoteAbortChar = in[9];
  a.PacingChar = in[10];
}

void encode(const TransferSettings& t, uint8_t* out) {
  t.DownloadDir.store(out + 0);
  t.UploadDir.store(out + 41);
  out[82] = t.Spare82;
  out[83] = flag(t.NoiseAfterTransfer);
  store_bytes(t.Spare84, out + 84);
  out[86] = flag(t.DeleteFailedDownloads);
  out[87] = flag(t.XonXoff);
  out[88] = flag(t.CtsRts);
  out[89] = flag(t.DsrDtr);
  store_bytes(t.Spare90, out + 90);
  for (size_t i = 0; i < t.ExternalProtocols.size(); ++i)
    encode(t.ExternalProtocols[i], out + 96 + i * ExternalProtocol::kBytes);
  encode(t.Ascii, out + 342);
  out[353] = t.Spare353;
  store_word(out + 354, t.Spare354);
  store_bytes(t.Spare356, out + 356);
  out[358] = t.Spare358;
  out[359] = t.Spare359;
  out[360] = t.Spare360;
  out[361] = flag(t.ZmodemRecvCrashRecovery);
  out[362] = flag(t.ZmodemSendCrashRecovery);
  out[363] = flag(t.ZmodemCrc32);
  out[364] = flag(t.ZmodemAutoDownload);
  store_bytes(t.Spare365, out + 365);
}

void decode(TransferSettings& t, const uint8_t* in) {
  t.DownloadDir.load(in + 0);
  t.UploadDir.load(in + 41);
  t.Spare82 = in[82];
  t.NoiseAfterTransfer = in[83] != 0;
  load_bytes(t.Spare84, in + 84);
  t.DeleteFailedDownloads = in[86] != 0;
  t.XonXoff = in[87] != 0;
  t.CtsRts = in[88] != 0;
  t.DsrDtr = in[89] != 0;
  load_bytes(t.Spare90, in + 90);
  for (size_t i = 0; i < t.ExternalProtocols.size(); ++i)
    decode(t.ExternalProtocols[i], in + 96 + i * ExternalProtocol::kBytes);
  decode(t.Ascii, in + 342);
  t.Spare353 = in[353];
  t.Spare354 = load_word(in + 354);
  load_bytes(t.Spare356, in + 356);
  t.Spare358 = in[358];
  t.Spare359 = in[359];
  t.Spare360 = in[360];
  t.ZmodemRecvCrashRecovery = in[361] != 0;
  t.ZmodemSendCrashRecovery = in[362] != 0;
  t.ZmodemCrc32 = in[363] != 0;
  t.ZmodemAutoDownload = in[364] != 0;
  load_bytes(t.Spare365, in + 365);
}

void encode(const ConfigRecord& c, uint8_t* out) {
  for (size_t i = 0; i < c.DialPrefix.size(); ++i) c.DialPrefix[i].store(out + i * 26);
  c.SpareText.store(out + 78);
  c.InitString.store(out + 119);
  c.HomeDir.store(out + 160);
  c.PhoneFilePath.store(out + 201);
  c.ScreenCapturePath.store(out + 242);
  for (size_t i = 0; i < c.ProgramPath.size(); ++i) c.ProgramPath[i].store(out + 283 + i * 41);
  c.TagLine.store(out + 447);
  c.LogFilePath.store(out + 488);
  c.SessionCapturePath.store(out + 529);
  c.AttentionString.store(out + 570);
  c.HangUpString.store(out + 582);
  c.AnswerString.store(out + 594);
  c.CancelDialString.store(out + 606);
  c.DialSuffix.store(out + 618);
  out[630] = flag(c.GuessFilenames);
  out[631] = c.BackgroundColor;
  out[632] = c.TextColor;
  out[633] = c.ComPort;
  out[634] = c.PortIrq;
  out[635] = c.PortVector;
  out[636] = c.DialWaitSeconds;
  out[637] = c.RedialPauseSeconds;
  out[638] = c.DateFormat;
  store_word(out + 639, c.PortBase);
  out[641] = c.Spare641;
  out[642] = flag(c.Use12HourClock);
  out[643] = flag(c.LocalEchoDefault);
  out[644] = flag(c.NoiseOnConnect);
  out[645] = c.Spare645;
  out[646] = flag(c.HangUpWithDtr);
  store_bytes(c.Spare647, out + 647);
  out[649] = flag(c.DirectVideo);
  store_bytes(c.Spare650, out + 650);
  encode(c.Transfer, out + kTransferOffset);
  encode(c.DefaultEntry, out + kDefaultEntryOffset);
}

void decode(ConfigRecord& c, const uint8_t* in) {
  for (size_t i = 0; i < c.DialPrefix.size(); ++i) c.DialPrefix[i].load(in + i * 26);
  c.SpareText.load(in + 78);
  c.InitString.load(in + 119);
  c.HomeDir.load(in + 160);
  c.PhoneFilePath.load(in + 201);
  c.ScreenCapturePath.load(in + 242);
  for (size_t i = 0; i < c.ProgramPath.size(); ++i) c.ProgramPath[i].load(in + 283 + i * 41);
  c.TagLine.load(in + 447);
  c.LogFilePath.load(in + 488);
  c.SessionCapturePath.load(in + 529);
  c.AttentionString.load(in + 570);
  c.HangUpString.load(in + 582);
  c.AnswerString.load(in + 594);
  c.CancelDialString.load(in + 606);
  c.DialSuffix.load(in + 618);
  c.GuessFilenames = in[630] != 0;
  c.BackgroundColor = in[631];
  c.TextColor = in[632];
  c.ComPort = in[633];
  c.PortIrq = in[634];
  c.PortVector = in[635];
  c.DialWaitSeconds = in[636];
  c.RedialPauseSeconds = in[637];
  c.DateFormat = in[638];
  c.PortBase = load_word(in + 639);
  c.Spare641 = in[641];
  c.Use12HourClock = in[642] != 0;
  c.LocalEchoDefault = in[643] != 0;
  c.NoiseOnConnect = in[644] != 0;
  c.Spare645 = in[645];
  c.HangUpWithDtr = in[646] != 0;
  load_bytes(c.Spare647, in + 647);
  c.DirectVideo = in[649] != 0;
  load_bytes(c.Spare650, in + 650);
  decode(c.Transfer, in + kTransferOffset);
  decode(c.DefaultEntry, in + kDefaultEntryOffset);
}

std::array<uint8_t, ConfigRecord::kBytes> encode(const ConfigRecord& c) {
  std::array<uint8_t, ConfigRecord::kBytes> image{};
  encode(c, image.data());
  return image;
}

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
