#include "records/config_record.h"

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

}  // namespace zorvik
