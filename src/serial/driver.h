#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/serial_device.h"
#include "records/port_params.h"
#include "serial/ring.h"

namespace zorvik {

// Register values the UART would be programmed with; the device gets the same
// settings as a LineSettings value.
// divisor_for gives 0 for an index that names no rate or a rate above 115,200,
// which no divisor gives. An index outside the table gives line_settings_for bps 0,
// and set_line_parameters then keeps the line's speed.
uint16_t divisor_for(uint8_t baud_index);       // 115200 div rate
uint8_t line_control_for(const PortParams& p);  // LCR: parity, stop and word length bits
LineSettings line_settings_for(const PortParams& p);
// Reads settings back the way the UART's registers would give them.
void params_from_registers(uint16_t divisor, uint8_t lcr, PortParams& p);
uint8_t line_control_from(const LineSettings& s);
uint16_t divisor_from(const LineSettings& s);  // 0 when 115200 is no multiple of the rate

// The serial driver: one port at a time, the two rings, carrier and line state.
// service() plays the part of the UART interrupt handler: it moves bytes between
// the device and the rings in blocks and refreshes CarrierDetected.
class SerialDriver : public Platform::LineService {
 public:
  explicit SerialDriver(Platform& platform);
  ~SerialDriver() override;

  RingBuffer ReceiveBuffer;
  RingBuffer TransmitBuffer;
  PortParams CurrentPort;
  bool PortIsOpen = false;
  bool CarrierDetected = false;
  bool XonXoffEnabled = true;
  bool CtsRtsEnabled = false;
  bool DsrDtrEnabled = false;

  // 0 open; 1 already open; 2 port not 1..4; 3 no device answers; 4 no carrier and
  // nothing came back after "ZZZ" (the port is closed again).
  int open_port(const PortParams& params);
  // Why the last open_port found no device, in the system's words ("/dev/ttyUSB0:
  // in use by process 4711"); empty when it opened or nothing is known.
  const std::string& open_error() const { return open_error_; }
  void close_port();
  void set_line_parameters(const PortParams& params);
  void read_line_parameters(PortParams& params);
  void set_break(bool on);
  void set_rts(bool on);
  void set_dtr(bool on);
  bool carrier_present();
  // TransmitBuffer empty and the device's output drained; always TRUE for a closed
  // or vanished port, whose bytes can never leave.
  bool transmitter_empty();
  void start_transmitter();
  // Queues and pushes at once. A full TransmitBuffer waits (in the platform's
  // wait) for the device to take bytes rather than dropping one.
  void send_byte(uint8_t b);
  // The same for a block, with one write per stretch instead of one per byte.
  // Both wait first for typed bytes queued before them, so bytes leave in order.
  void send_bytes(const uint8_t* data, size_t len);
  // Typing: queues the bytes behind the ring and never waits. What the device
  // cannot take yet goes out as it makes room, from service(). FALSE (and nothing
  // queued) when the bounded queue has no room for all of them.
  bool queue_typed(const uint8_t* data, size_t len);
  // Bytes typed that have not reached TransmitBuffer yet.
  size_t typed_queued() const { return typed_count_; }
  // Throws typed bytes not yet in TransmitBuffer away: a dial command must not
  // go out behind keys typed for the last call.
  void discard_typed() { typed_head_ = typed_count_ = 0; }
  static constexpr size_t kTypedQueueBytes = 64 * 1024;
  void clear_line_errors();

  // Receive-side poll point: true when ReceiveBuffer holds a byte, after trying
  // to refill it from the device when it was empty.
  bool receive_waiting();

  // Reading ReceiveBuffer without moving its positions by hand. peek: the next
  // byte, left in the ring (only while one is held). readable: the bytes held
  // that lie contiguous from it, so that a protocol takes a block in one go.
  // consume: takes n of them (at most what is held).
  uint8_t peek() const { return ReceiveBuffer.Data[ReceiveBuffer.Head]; }
  std::span<const uint8_t> readable() const {
    return {&ReceiveBuffer.Data[ReceiveBuffer.Head],
            static_cast<size_t>(contiguous_held(ReceiveBuffer))};
  }
  void consume(size_t n) { ReceiveBuffer.Head = ring_advance(ReceiveBuffer.Head, n); }

  // Platform::LineService
  void service() override;
  bool ready() const override;
  void wait_fds(std::vector<WaitFd>& out) const override;
  int64_t next_event_ms() const override;

  // The open port's device went away (a USB adapter unplugged, a pseudo-terminal's
  // far end closed); opening the port again tries the device anew.
  bool device_lost() const { return PortIsOpen && lost_device_; }
  // A serial console or a device with no modem: no modem commands, no hang-up.
  bool direct_line() const { return device_ && device_->line_kind() == LineKind::Direct; }
  // For the line status screen and tests.
  bool dtr() const { return dtr_; }
  bool rts() const { return rts_; }
  bool break_on() const { return break_; }
  SerialDevice* device() { return device_.get(); }

  Platform& platform;

 private:
  bool device_usable() const;
  void check_carrier(bool force);
  void fill_receive();
  void drain_transmit();

  bool staged() const { return staged_at_ < staged_end_; }
  bool sending() const { return !buffer_empty(TransmitBuffer) || typed_count_ > 0; }
  // Moves queued typed bytes into the ring's free positions.
  void feed_typed();
  void drop_unsent();
  // The ring and the staging area emptied, unread.
  void drop_received();

  std::unique_ptr<SerialDevice> device_;
  // Bytes read from the device ahead of the ring, as a UART's FIFO holds them: one
  // read takes what the device has instead of one read per ring's worth. Bounded;
  // what does not fit waits in the device.
  static constexpr size_t kStagingBytes = 16 * 1024;
  std::vector<uint8_t> staging_ = std::vector<uint8_t>(kStagingBytes);
  size_t staged_at_ = 0, staged_end_ = 0;
  bool dtr_ = false, rts_ = false, break_ = false;
  int64_t last_carrier_check_ms_ = -1000;
  // The device's event time as last handed to a wait; reaching it forces a
  // carrier look (the wait may have ended for a carrier change).
  mutable int64_t device_event_ms_ = kNever;
  bool lost_device_ = false;
  std::string open_error_;
  // Typed bytes behind TransmitBuffer, oldest at typed_head_ (a ring of its own).
  std::vector<uint8_t> typed_ = std::vector<uint8_t>(kTypedQueueBytes);
  size_t typed_head_ = 0, typed_count_ = 0;
};

}  // namespace zorvik
