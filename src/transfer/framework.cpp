/*
 * Carries out the shared transfer machinery: prepare_line stores the port's settings in KeptPort
 * and switches the line to 8N1 at its present speed, and restore_line puts the stored settings
 * back. The waits are built in layers: wait_byte runs wait_line and takes the byte, and
 * receive_checked adds the status messages. wait_line and after_bytes share BytesSinceCheck, so a
 * steady stream of bytes still lets the keyboard and carrier be checked once every 2048 bytes.
 * end_protocol_run closes the file and can erase a partial download through TransferPath.
 */
#include "transfer/framework.h"

#include "serial/timed.h"
#include "support/time_base.h"
#include "transfer/file_helpers.h"

namespace zorvik {

namespace {

// Bytes moved between two looks at the keyboard and carrier by after_bytes,
// so that a flood of bytes cannot shut out Esc.
constexpr size_t kBytesBetweenChecks = 2048;

}  // namespace

// ---- Line preparation -------------------------------------------------------------

void prepare_line(TransferContext& t) {
  t.KeptPort = t.driver.CurrentPort;
  t.driver.read_line_parameters(t.KeptPort);
  const uint8_t index = t.KeptPort.BaudIndex;
  // An index that is not a known baud index falls back to BaudTable[1], so LineBps always holds a
  // table value.
  t.LineBps = is_baud_index(index) ? BaudTable[index] : BaudTable[1];
  // Only the framing changes on this copy; the speed stays, and KeptPort is left as found for
  // restore_line.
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
  // The receive ring is emptied only once the cancel bytes are out, so whatever the remote sent
  // before it can never be read as an answer later.
  wait_transmitter_empty(t.driver);
  clear_buffer(t.driver.ReceiveBuffer);
}

bool transfer_interrupted(TransferContext& t, int count, int correction, bool cancel_on_esc) {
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
  // The summary comes with the tune, not after it.
  t.events->finished(failed);
  if (t.Settings.NoiseAfterTransfer) failed ? failure_tune(t.ui) : success_tune(t.ui);
  close_quietly(t.TransferFile);
  // TransferPath is non-empty only while a received file is incomplete, so a finished file is
  // never erased here.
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
  // With one byte counted per call, 2047 calls return Byte at once; the 2048th resets the count
  // and does the checks.
  if (t.BytesSinceCheck < kBytesBetweenChecks) return Rx::Byte;
  t.BytesSinceCheck = 0;
  // check_abort is called only when a key is waiting, so a check with no key pressed costs little.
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
      // Reached only on a keyboard event; a key other than Esc falls through and the loop waits
      // again to the same deadline.
      if (check_abort(t.ui, false)) return Rx::Esc;
      // Any other key is thrown away and the wait goes on.
    }
  }
  // A wait that finds bytes at once never looks at the keyboard: they are
  // counted, so that a flood cannot shut out Esc.
  return after_bytes(t, 1);
}

Rx wait_byte(TransferContext& t, uint8_t& b, uint8_t limit) {
  // Cleared first, so a caller sees 0 after a timeout, Esc or a lost carrier.
  b = 0;
  const Rx r = wait_line(t, Deadline::seconds(limit));
  // wait_line leaves the byte in the ring; it is taken out here.
  if (r == Rx::Byte) b = get_byte(t.driver.ReceiveBuffer);
  return r;
}

Rx receive_checked(TransferContext& t, uint8_t& b, uint8_t limit, int count, int correction,
                   bool cancel_on_esc) {
  // A timeout gets no message here; the caller decides what it means.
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
