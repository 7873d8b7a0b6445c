/*
 * Holds the fixed table of protocols and the lookups over it. Each built-in row binds its send and
 * receive entries, some through lambdas that fix the 1K flag or pass the ASCII settings.
 * external_row builds the six external rows, whose entries forward to the runner in the transfer
 * context. find_protocol and protocol_for_key scan the table in order and return the first match,
 * and protocol_name uses an external protocol's configured name in place of the row's empty one.
 */
#include "transfer/catalogue.h"

#include "transfer/ascii.h"
#include "transfer/sealink.h"
#include "transfer/xmodem.h"
#include "transfer/ymodem.h"
#include "transfer/zmodem.h"

namespace zorvik {

namespace {

// External protocol Number, through the runner the session lends the transfer.
template <uint8_t Number, bool Upload>
bool run_external(TransferContext& t, const std::string& file_names) {
  // When the session lent no runner, the run fails instead of calling through an empty function.
  return t.run_external_protocol && t.run_external_protocol(t, file_names, Number, Upload);
}

template <uint8_t Number>
constexpr ProtocolRow external_row(char digit) {
  // External rows carry no menu name, hot position 1, no batch flag, estimate 0 and the external
  // flag.
  return {Number,
          "",
          digit,
          1,
          false,
          0,
          true,
          run_external<Number, true>,
          run_external<Number, false>};
}

// Row order is the menu order, and the hot keys must stay distinct, because protocol_for_key
// returns the first row that has a given key.
constexpr ProtocolRow kCatalogue[] = {
    {kProtocolAscii, "ASCII", 'A', 1, false, kEstimateXmodem, false,
     [](TransferContext& t, const std::string& n) { return ascii_upload(t, t.Settings.Ascii, n); },
     [](TransferContext& t, const std::string& n) {
       return ascii_download(t, t.Settings.Ascii, n);
     }},
    {kProtocolSealink, "SEAlink Derived", 'S', 1, true, kEstimateYmodem, false, sealink_send,
     sealink_receive},
    {kProtocolXmodem, "Xmodem", 'X', 1, false, kEstimateXmodem, false,
     [](TransferContext& t, const std::string& n) { return xmodem_send(t, n, false); },
     [](TransferContext& t, const std::string& n) { return xmodem_receive(t, n, false); }},
    {kProtocolXmodem1k, "1K-Xmodem", 'K', 2, false, kEstimateXmodem, false,
     [](TransferContext& t, const std::string& n) { return xmodem_send(t, n, true); },
     [](TransferContext& t, const std::string& n) { return xmodem_receive(t, n, true); }},
    {kProtocolYmodem, "Real Ymodem Batch", 'R', 1, true, kEstimateYmodem, false,
     [](TransferContext& t, const std::string& n) { return ymodem_send(t, n, false); },
     [](TransferContext& t, const std::string& n) { return ymodem_receive(t, n, false); }},
    {kProtocolYmodem1k, "Ymodem Batch - 1K", 'Y', 1, true, kEstimateYmodem, false,
     [](TransferContext& t, const std::string& n) { return ymodem_send(t, n, true); },
     [](TransferContext& t, const std::string& n) { return ymodem_receive(t, n, true); }},
    {kProtocolZmodem, "Zmodem", 'Z', 1, true, kEstimateZmodem, false, zmodem_send, zmodem_receive},
    external_row<100>('1'),
    external_row<101>('2'),
    external_row<102>('3'),
    external_row<103>('4'),
    external_row<104>('5'),
    external_row<105>('6'),
};

}  // namespace

std::span<const ProtocolRow> protocol_catalogue() { return kCatalogue; }

const ProtocolRow* find_protocol(int number) {
  for (const ProtocolRow& row : kCatalogue)
    if (row.number == number) return &row;
  return nullptr;
}

const ProtocolRow* protocol_for_key(char key) {
  // Keys must match exactly, so a lower-case letter finds no row.
  for (const ProtocolRow& row : kCatalogue)
    if (row.hot_key == key) return &row;
  return nullptr;
}

bool is_batch_protocol(int number) {
  const ProtocolRow* row = find_protocol(number);
  return row && row->batch;
}

std::optional<std::string> protocol_name(int number,
                                         const std::array<ExternalProtocol, 6>& externals) {
  const ProtocolRow* row = find_protocol(number);
  if (!row) return std::nullopt;
  // The index maps protocol numbers 100..105 to entries 0..5 of externals.
  if (row->external) return externals[external_protocol_index(number)].Name.str();
  return std::string(row->name);
}

}  // namespace zorvik
