/*
 * Each record type's byte image is produced and read by passing it to the generic table-driven
 * routines, which copy every field at its table offset.
 */
#include "records/config_record.h"

namespace zorvik {

// The buffer must hold ExternalProtocol::kBytes (41) bytes.
void encode(const ExternalProtocol& p, uint8_t* out) { encode_record(p, out); }
void decode(ExternalProtocol& p, const uint8_t* in) { decode_record(p, in); }
void encode(const AsciiSettings& a, uint8_t* out) { encode_record(a, out); }
void decode(AsciiSettings& a, const uint8_t* in) { decode_record(a, in); }
void encode(const TransferSettings& t, uint8_t* out) { encode_record(t, out); }
void decode(TransferSettings& t, const uint8_t* in) { decode_record(t, in); }
void encode(const ConfigRecord& c, uint8_t* out) { encode_record(c, out); }
void decode(ConfigRecord& c, const uint8_t* in) { decode_record(c, in); }
// The array starts zeroed, and the tiled fields then fill all 1,155 bytes.
std::array<uint8_t, ConfigRecord::kBytes> encode(const ConfigRecord& c) { return record_image(c); }

}  // namespace zorvik
