#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "records/field_table.h"
#include "records/phone_entry.h"
#include "records/pstring.h"

namespace zorvik {

// One external protocol: 41 bytes.
struct ExternalProtocol {
  ExternalProtocol();  // the factory values of its table
  static constexpr size_t kBytes = 41;
  PString<12> Name;  // shown in the protocol menus
  PString<12> UploadBatch;
  PString<12> DownloadBatch;
  bool AskFileName{};
  uint8_t SpareFlag{};  // a boolean nothing reads; kept as stored
  bool operator==(const ExternalProtocol&) const = default;
};

template <>
struct RecordLayout<ExternalProtocol> {
  using P = ExternalProtocol;
  static constexpr auto fields = std::tuple{
      field(0, &P::Name, padded("")),           field(13, &P::UploadBatch, padded("")),
      field(26, &P::DownloadBatch, padded("")), field(39, &P::AskFileName, true),
      field(40, &P::SpareFlag, uint8_t{1}),
  };
};
static_assert(fields_tile_record<ExternalProtocol>());
inline ExternalProtocol::ExternalProtocol() { apply_factory_values(*this, ""); }

// ASCII transfer options: 11 bytes.
struct AsciiSettings {
  AsciiSettings();  // the factory values of its table
  static constexpr size_t kBytes = 11;
  bool StripHighBits{};
  bool EchoDuringUpload{};
  bool ExpandBlankLines{};
  uint8_t UploadCrMode{};  // 0 leave, 1 strip, 2 add LF after
  uint8_t UploadLfMode{};  // 0 leave, 1 strip, 2 add CR before
  uint8_t DownloadCrMode{};
  uint8_t DownloadLfMode{};
  uint8_t CharPaceTenths{};
  uint8_t LinePaceTenths{};
  uint8_t RemoteAbortChar{};  // 0 = none
  uint8_t PacingChar{};       // 0 = none
  bool operator==(const AsciiSettings&) const = default;
};

template <>
struct RecordLayout<AsciiSettings> {
  using A = AsciiSettings;
  static constexpr auto fields = std::tuple{
      field(0, &A::StripHighBits, false),       field(1, &A::EchoDuringUpload, false),
      field(2, &A::ExpandBlankLines, false),    field(3, &A::UploadCrMode, uint8_t{0}),
      field(4, &A::UploadLfMode, uint8_t{0}),   field(5, &A::DownloadCrMode, uint8_t{0}),
      field(6, &A::DownloadLfMode, uint8_t{0}), field(7, &A::CharPaceTenths, uint8_t{0}),
      field(8, &A::LinePaceTenths, uint8_t{0}), field(9, &A::RemoteAbortChar, uint8_t{0}),
      field(10, &A::PacingChar, uint8_t{0}),
  };
};
static_assert(fields_tile_record<AsciiSettings>());
inline AsciiSettings::AsciiSettings() { apply_factory_values(*this, ""); }

// The transfer subsystem's settings: 367 bytes, copied whole before each
// transfer.
struct TransferSettings {
  TransferSettings();  // the factory values of its table
  static constexpr size_t kBytes = 367;
  PString<40> DownloadDir;
  PString<40> UploadDir;
  uint8_t Spare82{};
  bool NoiseAfterTransfer{};
  std::array<uint8_t, 2> Spare84{};
  bool DeleteFailedDownloads{};
  bool XonXoff{};
  bool CtsRts{};
  bool DsrDtr{};
  std::array<uint8_t, 6> Spare90{};
  std::array<ExternalProtocol, 6> ExternalProtocols{};  // protocols 100..105
  AsciiSettings Ascii;
  uint8_t Spare353{};
  uint16_t Spare354{};
  std::array<uint8_t, 2> Spare356{};
  uint8_t Spare358{};
  uint8_t Spare359{};
  uint8_t Spare360{};
  bool ZmodemRecvCrashRecovery{};
  bool ZmodemSendCrashRecovery{};
  bool ZmodemCrc32{};
  bool ZmodemAutoDownload{};
  std::array<uint8_t, 2> Spare365{};
  bool operator==(const TransferSettings&) const = default;
};

// Offsets relative to the start of TransferSettings (file offset 656 + offset).
template <>
struct RecordLayout<TransferSettings> {
  using T = TransferSettings;
  static constexpr auto fields = std::tuple{
      field(0, &T::DownloadDir, path("")),
      field(41, &T::UploadDir, path("")),
      field(82, &T::Spare82, uint8_t{0}),
      field(83, &T::NoiseAfterTransfer, true),
      field(84, &T::Spare84, std::array<uint8_t, 2>{1, 1}),
      field(86, &T::DeleteFailedDownloads, false),
      field(87, &T::XonXoff, true),
      field(88, &T::CtsRts, false),
      field(89, &T::DsrDtr, false),
      field(90, &T::Spare90, std::array<uint8_t, 6>{1, 1, 1, 1, 1, 1}),
      field(96, &T::ExternalProtocols, Nested{}),
      field(342, &T::Ascii, Nested{}),
      field(353, &T::Spare353, uint8_t{1}),
      field(354, &T::Spare354, uint16_t{90}),
      field(356, &T::Spare356, std::array<uint8_t, 2>{0, 0}),
      field(358, &T::Spare358, uint8_t{35}),
      field(359, &T::Spare359, uint8_t{1}),
      field(360, &T::Spare360, uint8_t{13}),
      field(361, &T::ZmodemRecvCrashRecovery, false),
      field(362, &T::ZmodemSendCrashRecovery, false),
      field(363, &T::ZmodemCrc32, true),
      field(364, &T::ZmodemAutoDownload, true),
      field(365, &T::Spare365, std::array<uint8_t, 2>{0, 0}),
  };
};
static_assert(fields_tile_record<TransferSettings>());
inline TransferSettings::TransferSettings() { apply_factory_values(*this, ""); }

inline constexpr uint8_t kFactoryMessageHoldTenths = 25;

// Every setting of the program: 1,155 bytes, stored whole in "ZORVIK.CFG".
struct ConfigRecord {
  ConfigRecord();  // the factory values of its table
  static constexpr size_t kBytes = 1155;
  std::array<PString<25>, 3> DialPrefix{};  // chosen by an entry's DialPrefixNumber
  PString<40> SpareText;                    // nothing reads it
  PString<40> InitString;
  PString<40> HomeDir;  // nothing reads it
  PString<40> PhoneFilePath;
  PString<40> ScreenCapturePath;
  std::array<PString<40>, 4> ProgramPath{};  // [0] the editor, [1..3] programs 1..3
  PString<40> TagLine;
  PString<40> LogFilePath;  // nothing reads it
  PString<40> SessionCapturePath;
  PString<11> AttentionString;
  PString<11> HangUpString;
  PString<11> AnswerString;
  PString<11> CancelDialString;
  PString<11> DialSuffix;
  bool GuessFilenames{};
  uint8_t BackgroundColor{};     // 0..7
  uint8_t TextColor{};           // 0..15
  uint8_t ComPort{};             // 1..4
  uint8_t PortIrq{};             // written by the defaults only
  uint8_t PortVector{};          // written by the defaults only
  uint8_t DialWaitSeconds{};     // 1..240
  uint8_t RedialPauseSeconds{};  // 0..60
  uint8_t DateFormat{};          // 1 MMDDYY, 2 DDMMYY, 3 YYMMDD
  uint16_t PortBase{};           // written by the defaults only
  // Tenths of a second a status or error box stays, 0..25. The DOS program left
  // this byte spare (47): any value above 25 is the factory hold.
  uint8_t MessageHoldTenths{};
  bool Use12HourClock{};
  bool LocalEchoDefault{};
  bool NoiseOnConnect{};
  // FALSE: after a program or external protocol that ended well, wait for a
  // key before the screen comes back. The DOS program left this byte spare at
  // 1, which keeps its behaviour: back at once.
  bool ReturnAfterPrograms{};
  bool HangUpWithDtr{};
  std::array<uint8_t, 2> Spare647{};
  bool DirectVideo{};
  // 0: no status line. The DOS program left this byte spare at 1, so its files
  // show the line.
  uint8_t StatusLineShown{};
  std::array<uint8_t, 5> Spare651{};
  TransferSettings Transfer;
  PhoneEntry DefaultEntry;
  bool operator==(const ConfigRecord&) const = default;
};

template <>
struct RecordLayout<ConfigRecord> {
  using C = ConfigRecord;
  static constexpr auto fields = std::tuple{
      field(0, &C::DialPrefix,
            std::array<Text, 3>{padded("ATDT*70"), padded("ATDT 9,"), padded("ATDT 1")}),
      // Its length and 25 spaces only; the rest of the field stays as it was.
      field(78, &C::SpareText, unpadded("                         ")),
      field(119, &C::InitString, padded("ATM1X4Q0V1S0=0S11=50&D1&C1S7=50|")),
      field(160, &C::HomeDir, path("")),
      field(201, &C::PhoneFilePath, path("ZORVIK.PHN")),
      field(242, &C::ScreenCapturePath, path("ZORVIK.SCR")),
      field(283, &C::ProgramPath,
            std::array<Text, 4>{padded("/"), padded("/"), padded("/"), padded("/")}),
      field(447, &C::TagLine, padded("Witty quote goes here...................")),
      field(488, &C::LogFilePath, path("ZORVIK.LOG")),
      field(529, &C::SessionCapturePath, path("ZORVIK.SES")),
      field(570, &C::AttentionString, padded("+++")),
      field(582, &C::HangUpString, padded("ATH0|")),
      field(594, &C::AnswerString, padded("ATA|")),
      field(606, &C::CancelDialString, padded("|")),
      field(618, &C::DialSuffix, padded("|")),
      field(630, &C::GuessFilenames, true),
      field(631, &C::BackgroundColor, uint8_t{0}),
      field(632, &C::TextColor, uint8_t{7}),
      field(633, &C::ComPort, uint8_t{2}),
      // The default port's IRQ, vector and base address (COM2).
      field(634, &C::PortIrq, uint8_t{3}),
      field(635, &C::PortVector, uint8_t{11}),
      field(636, &C::DialWaitSeconds, uint8_t{45}),
      field(637, &C::RedialPauseSeconds, uint8_t{4}),
      field(638, &C::DateFormat, uint8_t{1}),
      field(639, &C::PortBase, uint16_t{0x2F8}),
      field(641, &C::MessageHoldTenths, uint8_t{kFactoryMessageHoldTenths}),
      field(642, &C::Use12HourClock, true),
      field(643, &C::LocalEchoDefault, false),
      field(644, &C::NoiseOnConnect, true),
      field(645, &C::ReturnAfterPrograms, true),
      field(646, &C::HangUpWithDtr, true),
      field(647, &C::Spare647, std::array<uint8_t, 2>{1, 1}),
      field(649, &C::DirectVideo, true),
      field(650, &C::StatusLineShown, uint8_t{1}),
      field(651, &C::Spare651, std::array<uint8_t, 5>{1, 1, 1, 1, 1}),
      field(656, &C::Transfer, Nested{}),
      field(1023, &C::DefaultEntry, Nested{}),
  };
};
static_assert(fields_tile_record<ConfigRecord>());
inline ConfigRecord::ConfigRecord() { apply_factory_values(*this, ""); }

// The message hold in milliseconds; a stored value out of range (the spare byte
// of a file the DOS program wrote) is the factory 2.5 s.
inline int message_hold_ms(const ConfigRecord& c) {
  const int tenths =
      c.MessageHoldTenths <= kFactoryMessageHoldTenths ? c.MessageHoldTenths : kFactoryMessageHoldTenths;
  return tenths * 100;
}

// Byte images, field by field as the tables above lay them out. A boolean byte
// other than 0 reads as TRUE; everything else round-trips unchanged.
void encode(const ExternalProtocol& p, uint8_t* out);
void decode(ExternalProtocol& p, const uint8_t* in);
void encode(const AsciiSettings& a, uint8_t* out);
void decode(AsciiSettings& a, const uint8_t* in);
void encode(const TransferSettings& t, uint8_t* out);
void decode(TransferSettings& t, const uint8_t* in);
void encode(const ConfigRecord& c, uint8_t* out);
void decode(ConfigRecord& c, const uint8_t* in);
std::array<uint8_t, ConfigRecord::kBytes> encode(const ConfigRecord& c);

// Every field at its factory value, the default directory dir (ending in "/",
// or empty) in front of the default paths. Only the bytes after the length of
// SpareText keep what they held.
inline void set_factory_values(ConfigRecord& c, std::string_view dir) {
  apply_factory_values(c, dir);
}

}  // namespace zorvik
