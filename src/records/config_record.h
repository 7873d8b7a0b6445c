#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "records/phone_entry.h"
#include "records/pstring.h"

namespace zorvik {

// One external protocol: 41 bytes.
struct ExternalProtocol {
  static constexpr size_t kBytes = 41;
  PString<12> Name;           //  0  shown in the protocol menus
  PString<12> UploadBatch;    // 13
  PString<12> DownloadBatch;  // 26
  bool AskFileName = true;    // 39
  uint8_t SpareFlag = 1;      // 40  a boolean nothing reads; kept as stored
  bool operator==(const ExternalProtocol&) const = default;
};

// ASCII transfer options: 11 bytes.
struct AsciiSettings {
  static constexpr size_t kBytes = 11;
  bool StripHighBits = false;     //  0
  bool EchoDuringUpload = false;  //  1
  bool ExpandBlankLines = false;  //  2
  uint8_t UploadCrMode = 0;       //  3  0 leave, 1 strip, 2 add LF after
  uint8_t UploadLfMode = 0;       //  4  0 leave, 1 strip, 2 add CR before
  uint8_t DownloadCrMode = 0;     //  5
  uint8_t DownloadLfMode = 0;     //  6
  uint8_t CharPaceTenths = 0;     //  7
  uint8_t LinePaceTenths = 0;     //  8
  uint8_t RemoteAbortChar = 0;    //  9  0 = none
  uint8_t PacingChar = 0;         // 10  0 = none
  bool operator==(const AsciiSettings&) const = default;
};

// The transfer subsystem's settings: 367 bytes, copied whole before each
// transfer. Offsets relative to its start (file offset 656 + offset).
struct TransferSettings {
  static constexpr size_t kBytes = 367;
  PString<40> DownloadDir;                              //   0
  PString<40> UploadDir;                                //  41
  uint8_t Spare82 = 0;                                  //  82
  bool NoiseAfterTransfer = true;                       //  83
  std::array<uint8_t, 2> Spare84{1, 1};                 //  84
  bool DeleteFailedDownloads = false;                   //  86
  bool XonXoff = true;                                  //  87
  bool CtsRts = false;                                  //  88
  bool DsrDtr = false;                                  //  89
  std::array<uint8_t, 6> Spare90{1, 1, 1, 1, 1, 1};     //  90
  std::array<ExternalProtocol, 6> ExternalProtocols{};  //  96  protocols 100..105
  AsciiSettings Ascii;                                  // 342
  uint8_t Spare353 = 1;                                 // 353
  uint16_t Spare354 = 90;                               // 354
  std::array<uint8_t, 2> Spare356{0, 0};                // 356
  uint8_t Spare358 = 35;                                // 358
  uint8_t Spare359 = 1;                                 // 359
  uint8_t Spare360 = 13;                                // 360
  bool ZmodemRecvCrashRecovery = false;                 // 361
  bool ZmodemSendCrashRecovery = false;                 // 362
  bool ZmodemCrc32 = true;                              // 363
  bool ZmodemAutoDownload = true;                       // 364
  std::array<uint8_t, 2> Spare365{0, 0};                // 365
  bool operator==(const TransferSettings&) const = default;
};

// Every setting of the program: 1,155 bytes, stored whole in "ZORVIK.CFG".
struct ConfigRecord {
  static constexpr size_t kBytes = 1155;
  std::array<PString<25>, 3> DialPrefix{};   //    0  chosen by an entry's DialPrefixNumber
  PString<40> SpareText;                     //   78  nothing reads it
  PString<40> InitString;                    //  119
  PString<40> HomeDir;                       //  160  nothing reads it
  PString<40> PhoneFilePath;                 //  201
  PString<40> ScreenCapturePath;             //  242
  std::array<PString<40>, 4> ProgramPath{};  //  283  [0] the editor, [1..3] programs 1..3
  PString<40> TagLine;                       //  447
  PString<40> LogFilePath;                   //  488  nothing reads it
  PString<40> SessionCapturePath;            //  529
  PString<11> AttentionString;               //  570
  PString<11> HangUpString;                  //  582
  PString<11> AnswerString;                  //  594
  PString<11> CancelDialString;              //  606
  PString<11> DialSuffix;                    //  618
  bool GuessFilenames = true;                //  630
  uint8_t BackgroundColor = 0;               //  631  0..7
  uint8_t TextColor = 7;                     //  632  0..15
  uint8_t ComPort = 2;                       //  633  1..4
  uint8_t PortIrq = 3;                       //  634  written by the defaults only
  uint8_t PortVector = 11;                   //  635  written by the defaults only
  uint8_t DialWaitSeconds = 45;              //  636  1..240
  uint8_t RedialPauseSeconds = 4;            //  637  0..60
  uint8_t DateFormat = 1;                    //  638  1 MMDDYY, 2 DDMMYY, 3 YYMMDD
  uint16_t PortBase = 0x2F8;                 //  639  written by the defaults only
  uint8_t Spare641 = 47;                     //  641
  bool Use12HourClock = true;                //  642
  bool LocalEchoDefault = false;             //  643
  bool NoiseOnConnect = true;                //  644
  uint8_t Spare645 = 1;                      //  645
  bool HangUpWithDtr = true;                 //  646
  std::array<uint8_t, 2> Spare647{1, 1};     //  647
  bool DirectVideo = true;                   //  649
  std::array<uint8_t, 6> Spare650{1, 1, 1, 1, 1, 1};  // 650
  TransferSettings Transfer;                 //  656
  PhoneEntry DefaultEntry;                   // 1023
  bool operator==(const ConfigRecord&) const = default;
};

// Byte images, field by field at the stored offsets. A boolean byte other
// than 0 reads as TRUE; everything else round-trips unchanged.
void encode(const ExternalProtocol& p, uint8_t* out);
void decode(ExternalProtocol& p, const uint8_t* in);
void encode(const AsciiSettings& a, uint8_t* out);
void decode(AsciiSettings& a, const uint8_t* in);
void encode(const TransferSettings& t, uint8_t* out);
void decode(TransferSettings& t, const uint8_t* in);
void encode(const ConfigRecord& c, uint8_t* out);
void decode(ConfigRecord& c, const uint8_t* in);
std::array<uint8_t, ConfigRecord::kBytes> encode(const ConfigRecord& c);

}  // namespace zorvik
