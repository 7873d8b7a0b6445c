#include "serial/driver.h"

#include <algorithm>
#include <cstring>

#include "serial/timed.h"

namespace zorvik {

namespace {

constexpr int32_t kUartClock = 115200;  // the 8250's clock divided by 16
constexpr int64_t kCarrierCheckMs = 5;  // carrier is looked at no more often than this
constexpr int64_t kTransmitStepMs = 2;  // a device that cannot say when it has room

uint8_t word_length_bits(int data_bits) {
  switch (data_bits) {
    case 5: return 0;
    case 6: return 1;
    case 7: return 2;
    default: return 3;
  }
}

uint8_t parity_bits(char parity) {
  switch (parity) {
    case 'O':
    case 'o': return 0x08;
    case 'E':
    case 'e': return 0x18;
    case 'M':
    case 'm': return 0x28;
    case 'S':
    case 's': return 0x38;
    default: return 0x00;
  }
}

uint8_t lcr_from(int data_bits, int stop_bits, char parity) {
  const uint8_t stop = stop_bits == 2 ? 0x04 : 0x00;
  return static_cast<uint8_t>((parity_bits(parity) + stop + word_length_bits(data_bits)) & 0x3F);
}

// Free positions a ring can still take, and the contiguous stretches of storage
// that a block read or write can use directly.
int ring_room(const RingBuffer& r) { return RingBuffer::kPositions - 1 - buffer_count(r); }

int contiguous_room(const RingBuffer& r) {
  return std::min(ring_room(r), RingBuffer::kPositions - r.Tail + 1);
}

}  // namespace

uint16_t divisor_for(uint8_t baud_index) {
  const int32_t rate = baud_rate(baud_index);
  // The speeds above 115,200 are faster than the 8250's clock can divide down to.
  if (rate == 0 || rate > kUartClock) return 0;
  return static_cast<uint16_t>(kUartClock / rate);
}

uint8_t line_control_for(const PortParams& p) { return lcr_from(p.DataBits, p.StopBits, p.Parity); }

LineSettings line_settings_for(const PortParams& p) {
  // The device takes what the UART registers would hold, so a letter or a word
  // length the chip cannot express arrives as the chip would read it back.
  PortParams reg;
  params_from_registers(0, line_control_for(p), reg);
  LineSettings s;
  s.bps = baud_rate(p.BaudIndex);  // 0: the index names no rate
  s.data_bits = reg.DataBits;
  s.parity = reg.Parity;
  s.stop_bits = reg.StopBits;
  return s;
}

void params_from_registers(uint16_t divisor, uint8_t lcr, PortParams& p) {
  for (uint8_t i = 1; i <= kClassicSpeeds; ++i) {
    if (static_cast<int64_t>(BaudTable[i]) * divisor == kUartClock) {
      p.BaudIndex = i;
      break;
    }
  }
  p.DataBits = static_cast<uint8_t>((lcr & 0x03) + 5);
  p.StopBits = (lcr & 0x04) ? 2 : 1;
  switch (lcr & 0x38) {
    case 0x00: p.Parity = 'N'; break;
    case 0x08: p.Parity = 'O'; break;
    case 0x18: p.Parity = 'E'; break;
    case 0x28: p.Parity = 'M'; break;
    case 0x38: p.Parity = 'S'; break;
    default: break;  // a pattern the table does not know leaves it
  }
}

uint8_t line_control_from(const LineSettings& s) {
  return lcr_from(s.data_bits, s.stop_bits, s.parity);
}

uint16_t divisor_from(const LineSettings& s) {
  // A rate the UART clock cannot divide into exactly matches no divisor.
  if (s.bps <= 0 || kUartClock % s.bps != 0) return 0;
  return static_cast<uint16_t>(kUartClock / s.bps);
}

SerialDriver::SerialDriver(Platform& platform_) : platform(platform_) {
  platform.attach_line(this);
}

SerialDriver::~SerialDriver() {
  platform.attach_line(nullptr);
  close_port();
}

bool SerialDriver::device_usable() const { return PortIsOpen && device_ && !device_->failed(); }

int SerialDriver::open_port(const PortParams& params) {
  // A device that went away is let go, so that it can be opened again once it is back.
  if (device_lost()) close_port();
  if (PortIsOpen) return 1;
  open_error_.clear();
  if (params.Port < 1 || params.Port > 4) return 2;
  device_ = platform.ports.open_device(params.Port);
  if (!device_) {
    open_error_ = platform.ports.last_error();
    return 3;
  }

  PortIsOpen = true;
  lost_device_ = false;
  dtr_ = rts_ = break_ = false;
  drop_unsent();
  drop_received();
  // RTS goes up with the port whatever the flow-control setting; DTR follows it.
  device_->set_break(false);
  device_->set_rts(true);
  rts_ = true;
  set_line_parameters(params);
  set_dtr(true);
  CarrierDetected = carrier_present();
  last_carrier_check_ms_ = platform.now_ms();

  int result = 0;
  if (!CarrierDetected) {
    send_modem_string(*this, "ZZZ");
    platform.delay(1000);
    uint8_t b = 0;
    if (!receive_timed(*this, b, 3)) {
      close_port();
      result = 4;
    }
    platform.delay(500);
    // The modem's echo or reply goes, also what already reached the device.
    service();
    drop_received();
    drop_unsent();
  }
  return result;
}

void SerialDriver::close_port() {
  if (!PortIsOpen) return;
  device_.reset();  // the device puts back what it found at open
  PortIsOpen = false;
  typed_head_ = typed_count_ = 0;  // typed for a port that is gone
  dtr_ = rts_ = break_ = false;
  device_event_ms_ = kNever;
}

void SerialDriver::set_line_parameters(const PortParams& params) {
  if (!PortIsOpen) return;
  LineSettings s = line_settings_for(params);
  // A speed index outside the table names no rate: the line keeps its speed.
  if (s.bps == 0) s.bps = device_->settings().bps;
  device_->configure(s);
  clear_line_errors();
}

void SerialDriver::read_line_parameters(PortParams& params) {
  if (!PortIsOpen) return;
  const LineSettings s = device_->settings();
  params_from_registers(divisor_from(s), line_control_from(s), params);
  // A speed beyond the UART's divisors is still one of the table's.
  if (const uint8_t index = baud_index_of(s.bps)) params.BaudIndex = index;
}

void SerialDriver::set_break(bool on) {
  if (!PortIsOpen) return;
  device_->set_break(on);
  break_ = on;
}

void SerialDriver::set_rts(bool on) {
  if (!PortIsOpen || CtsRtsEnabled) return;
  device_->set_rts(on);
  rts_ = on;
}

void SerialDriver::set_dtr(bool on) {
  if (!PortIsOpen || DsrDtrEnabled) return;
  device_->set_dtr(on);
  dtr_ = on;
}

bool SerialDriver::carrier_present() { return device_usable() && device_->carrier(); }

bool SerialDriver::transmitter_empty() {
  // Bytes for a closed or vanished port can never leave; waiting for them would hang.
  if (!device_usable()) return true;
  return !sending() && device_->output_drained();
}

void SerialDriver::start_transmitter() {
  if (device_usable()) drain_transmit();
}

void SerialDriver::send_byte(uint8_t b) {
  // A full ring waits for the device to take bytes instead of dropping one; typed
  // bytes still queued go first.
  while ((buffer_full(TransmitBuffer) || typed_count_ > 0) && device_usable()) {
    drain_transmit();
    // Keys do not end this wait; a key left waiting must not make it spin. Typed
    // bytes enter the ring only once it is empty, so they are waited for too.
    if (buffer_full(TransmitBuffer) || typed_count_ > 0)
      platform.wait_until(platform.now_ms() + kTransmitStepMs, false);
  }
  put_byte(TransmitBuffer, b);
  start_transmitter();
}

void SerialDriver::send_bytes(const uint8_t* data, size_t len) {
  // Typed bytes still queued go first.
  while (len > 0 && typed_count_ > 0 && device_usable()) {
    drain_transmit();
    if (typed_count_ > 0) platform.wait_until(platform.now_ms() + kTransmitStepMs, false);
  }
  // Once the device has taken less than it was given, writing again before a
  // wait would only be refused.
  bool device_full = false;
  while (len > 0) {
    // Nothing queued ahead: the device takes what it can straight from the
    // caller, in one write however long the block.
    if (!device_full && buffer_empty(TransmitBuffer) && device_usable()) {
      const size_t n = device_->write(data, len);
      data += n;
      len -= n;
      if (len == 0) return;
      device_full = true;
    }
    // The rest is queued, a stretch of the ring at a time; an empty ring starts
    // again at its first position, so the stretch is as long as it can be.
    if (buffer_empty(TransmitBuffer)) clear_buffer(TransmitBuffer);
    while (len > 0 && !buffer_full(TransmitBuffer)) {
      const size_t n = std::min(len, static_cast<size_t>(contiguous_room(TransmitBuffer)));
      std::memcpy(&TransmitBuffer.Data[TransmitBuffer.Tail], data, n);
      TransmitBuffer.Tail = ring_advance(TransmitBuffer.Tail, n);
      data += n;
      len -= n;
    }
    if (!device_full) {
      start_transmitter();
      device_full = !buffer_empty(TransmitBuffer);
    }
    if (len > 0 && !device_usable()) return;  // nowhere for the rest to go
    if (len > 0 && buffer_full(TransmitBuffer)) {
      // The wait hands the ring to the device as it takes more.
      platform.wait_until(platform.now_ms() + kTransmitStepMs, false);
      device_full = false;
    }
  }
}

bool SerialDriver::queue_typed(const uint8_t* data, size_t len) {
  // Bytes for a vanished device can never leave; they go as they would into the ring.
  if (!device_usable()) return true;
  if (len > kTypedQueueBytes - typed_count_) return false;
  for (size_t i = 0; i < len; ++i)
    typed_[(typed_head_ + typed_count_ + i) % kTypedQueueBytes] = data[i];
  typed_count_ += len;
  // One push now, as a typed byte has always had; the rest goes from service().
  drain_transmit();
  return true;
}

void SerialDriver::feed_typed() {
  if (buffer_empty(TransmitBuffer)) clear_buffer(TransmitBuffer);
  while (typed_count_ > 0 && put_byte(TransmitBuffer, typed_[typed_head_])) {
    typed_head_ = (typed_head_ + 1) % kTypedQueueBytes;
    --typed_count_;
  }
}

void SerialDriver::drop_unsent() {
  clear_buffer(TransmitBuffer);
  typed_head_ = typed_count_ = 0;
}

void SerialDriver::clear_line_errors() {
  CurrentPort.OverrunError = false;
  CurrentPort.ParityError = false;
  CurrentPort.FramingError = false;
  CurrentPort.BreakReceived = false;
}

bool SerialDriver::receive_waiting() {
  if (!buffer_empty(ReceiveBuffer)) return true;
  service();
  return !buffer_empty(ReceiveBuffer);
}

void SerialDriver::service() {
  if (!PortIsOpen || !device_) return;
  if (device_->failed()) {
    // An unplugged adapter: off line for good, and nothing more to poll or send.
    if (!lost_device_) {
      lost_device_ = true;
      CarrierDetected = false;
      drop_unsent();
    }
    return;
  }
  fill_receive();
  drain_transmit();
  // A wait that ended at the time the device named may be a carrier change:
  // look then, however recently the carrier was last looked at.
  const bool device_event_due = platform.now_ms() >= device_event_ms_;
  if (device_event_due) device_event_ms_ = kNever;
  check_carrier(device_event_due);
}

void SerialDriver::drop_received() {
  clear_buffer(ReceiveBuffer);
  staged_at_ = staged_end_ = 0;
}

void SerialDriver::fill_receive() {
  // Only as much as the ring and the staging area can hold: the rest waits in the
  // device. The device is read again only while it filled the whole area.
  bool device_emptied = false;
  // An empty ring starts again at its first position, so that it fills in one
  // stretch and a protocol can take a whole block from it in one go.
  if (buffer_empty(ReceiveBuffer)) clear_buffer(ReceiveBuffer);
  for (;;) {
    if (!staged()) {
      if (device_emptied || buffer_full(ReceiveBuffer)) return;
      staged_at_ = 0;
      staged_end_ = device_->read(staging_.data(), staging_.size());
      device_emptied = staged_end_ < staging_.size();
      if (staged_end_ == 0) return;
    }
    const int room = contiguous_room(ReceiveBuffer);
    if (room <= 0) return;
    const size_t n = std::min(static_cast<size_t>(room), staged_end_ - staged_at_);
    std::memcpy(&ReceiveBuffer.Data[ReceiveBuffer.Tail], staging_.data() + staged_at_, n);
    ReceiveBuffer.Tail = ring_advance(ReceiveBuffer.Tail, n);
    staged_at_ += n;
  }
}

void SerialDriver::drain_transmit() {
  for (;;) {
    while (!buffer_empty(TransmitBuffer)) {
      const int held = contiguous_held(TransmitBuffer);
      const size_t n =
          device_->write(&TransmitBuffer.Data[TransmitBuffer.Head], static_cast<size_t>(held));
      TransmitBuffer.Head = ring_advance(TransmitBuffer.Head, n);
      if (n < static_cast<size_t>(held)) return;  // the rest stays queued
    }
    if (typed_count_ == 0) return;
    feed_typed();
  }
}

void SerialDriver::check_carrier(bool force) {
  const int64_t now = platform.now_ms();
  if (force || now - last_carrier_check_ms_ >= kCarrierCheckMs) {
    CarrierDetected = device_->carrier();
    last_carrier_check_ms_ = now;
  }
}

bool SerialDriver::ready() const {
  return device_usable() && !buffer_full(ReceiveBuffer) && (staged() || device_->input_ready());
}

void SerialDriver::wait_fds(std::vector<WaitFd>& out) const {
  if (!device_usable()) return;
  // Staged bytes are taken before the device is read again.
  // Bytes to send wait on the device's room (POLLOUT), whatever the ring holds.
  device_->wait_fds(out, !buffer_full(ReceiveBuffer) && !staged(), sending());
}

int64_t SerialDriver::next_event_ms() const {
  if (!device_usable()) return kNever;
  // With a full ring the device's input cannot be taken, so its events must not
  // end a wait (a delay would spin).
  const int64_t next = buffer_full(ReceiveBuffer) ? kNever : device_->next_event_ms();
  device_event_ms_ = next;
  return sending() ? std::min(next, device_->output_room_ms()) : next;
}

}  // namespace zorvik
