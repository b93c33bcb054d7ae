// Modbus request frames and read packing.
#include "frames.h"

#include <cstring>

#include "address_spaces.h"
#include "completion.h"
#include "conversions.h"
#include "ctregion_binding.h"
#include "driver_errors.h"
#include "driver_state.h"
#include "host_services.h"
#include "statistics.h"
#include "unit_model.h"

namespace zelk {

namespace {

// A frame under construction; it never writes past its buffer (the builder checks sizes first,
// `overflow` is the last line of defence).
class FrameWriter {
 public:
  void u8(std::uint32_t v) {
    if (length_ < sizeof bytes_) {
      bytes_[length_++] = static_cast<std::uint8_t>(v);
    } else {
      overflow_ = true;
    }
  }
  void u16(std::uint32_t v) {
    u8(v >> 8);
    u8(v);
  }
  // Room for `n` bytes at the end, or nullptr.
  std::uint8_t* reserve(std::size_t n) {
    if (n > sizeof bytes_ - length_) {
      overflow_ = true;
      return nullptr;
    }
    std::uint8_t* p = bytes_ + length_;
    length_ += n;
    return p;
  }
  const std::uint8_t* bytes() const { return bytes_; }
  std::size_t length() const { return length_; }
  bool overflow() const { return overflow_; }

 private:
  std::uint8_t bytes_[kMaxFrameBytes - 2] = {};  // room for the CRC is kept outside
  std::size_t length_ = 0;
  bool overflow_ = false;
};

// buildFrame's answer for a record whose command reads 7: the host is cancelling it, so it is
// put back where it was, unframed, for the cancel to take out.
constexpr std::int32_t kCancelOnItsWay = -1;

std::int32_t wrap32(std::int64_t v) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
}

// Number of records in a queue.
std::int32_t queueLength(HostQueue& q) {
  const ctregion::Api& api = ctRegion();
  std::int32_t n = 0;
  for (CommandRecord* r = api.queueHead(&q); r != nullptr; r = api.queueNext(r)) ++n;
  return n;
}

bool isCancelOnItsWay(const CommandRecord& r) {
  return loadCommand(r) == kCommandCancel;
}

// The first record of the queue that is not a cancel on its way, or nullptr.
CommandRecord* firstToFrame(HostQueue& q) {
  const ctregion::Api& api = ctRegion();
  for (CommandRecord* r = api.queueHead(&q); r != nullptr; r = api.queueNext(r)) {
    if (!isCancelOnItsWay(*r)) return r;
  }
  return nullptr;
}

// Takes the next request to frame off its queue (`from`): reads left over from a failed frame
// first, then the PendingQueue. A record whose command reads 7 is being cancelled by the host: it
// stays where it is, for the cancel to take out.
CommandRecord* takeNextRequest(PortState& ps, HostQueue** from) {
  *from = &ps.activeQueue;
  CommandRecord* r = firstToFrame(ps.activeQueue);
  if (r == nullptr) {
    *from = &ps.pendingQueue;
    r = firstToFrame(ps.pendingQueue);
  }
  if (r != nullptr) ctRegion().queueRemove(*from, r);
  return r;
}

// Packs pending reads of the same unit and space into the block (o, n).
std::int32_t pack(PortState& ps, const CommandRecord& request, const UnitRecord& u, std::int32_t* o,
                  std::int32_t* n) {
  const ctregion::Api& api = ctRegion();
  const std::int64_t gapLimit = 4 * static_cast<std::int64_t>(driverInfo().packGap);
  const std::int64_t readLimit = u.readLimit;
  std::int32_t taken = 0;
  bool tookOne = true;
  while (tookOne) {
    tookOne = false;
    for (CommandRecord* r = api.queueHead(&ps.pendingQueue); r != nullptr; r = api.queueNext(r)) {
      if (loadCommand(*r) != 4 || r->space != request.space || r->unit != request.unit) continue;
      const std::int64_t bo = *o, bn = *n;
      const std::int64_t ro = requestByteOffset(*r), rn = requestByteLength(*r);
      bool take = false;
      std::int64_t newO = bo, newN = bn;
      if (bo <= ro) {
        if (bo + bn < ro + rn) {
          take = ro - (bo + bn) < gapLimit && readLimit >= ro + rn - bo;
          newN = ro + rn - bo;
        } else {
          take = true;
        }
      } else if (bo - (ro + rn) < gapLimit) {
        const std::int64_t m = bo + bn > ro + rn ? bo + bn - ro : rn;
        take = readLimit >= m;
        newO = ro;
        newN = m;
      }
      if (!take) continue;
      *o = wrap32(newO);
      *n = wrap32(newN);
      r->timing = hostTime();
      api.queueRemove(&ps.pendingQueue, r);
      api.queueAppend(&ps.activeQueue, r);
      countUp(ps, kReadsPacked);
      ++taken;
      tookOne = true;
      break;  // start again from the head with the new block
    }
  }
  return taken;
}

// A read frame (commands 3, 4, 17). Returns a DriverError or 0; `packed` counts the reads packed.
std::int32_t buildRead(PortState& ps, CommandRecord& r, std::uint8_t command, const UnitRecord& u,
                       FrameWriter& f, std::int32_t* packed) {
  const std::int32_t s = r.space & 0xF;
  if (s < kSpaceCoils || s > kSpaceInputRegisters) return err::kBadSpace;
  if (command == 4 && r.data == nullptr) return err::kNotSupported;
  std::int32_t o = requestByteOffset(r), n = requestByteLength(r);
  if (command == 4) {
    *packed = pack(ps, r, u, &o, &n);
    ps.blockOffset = o;
    ps.blockLength = n;
    countReadFrame(ps, n);
  }
  const std::int64_t b = u.addressBase;
  const bool registers = s == kSpaceHoldingRegisters || s == kSpaceInputRegisters;
  const std::int64_t start = registers ? o / 2 + b : static_cast<std::int64_t>(o) * 8 + b;
  const std::int64_t quantity = registers ? n / 2 : static_cast<std::int64_t>(n) * 8;
  f.u8(static_cast<std::uint32_t>(s));
  f.u16(static_cast<std::uint32_t>(start));
  f.u16(static_cast<std::uint32_t>(quantity));
  return 0;
}

// Registers that hold the bits of a bit write into holding registers.
std::int32_t bitWriteRegisters(const CommandRecord& r) {
  return static_cast<std::int32_t>(((r.address & 15) + static_cast<std::int64_t>(r.count) + 15) /
                                   16);
}
std::uint32_t bitWriteStart(const CommandRecord& r, std::int64_t base) {
  return static_cast<std::uint32_t>((r.address >> 4) + base);
}

// `count` registers and `n` value bytes of function 16, converted by `encode`.
template <typename Encode>
std::int32_t writeMultiple(FrameWriter& f, std::uint32_t a, std::int64_t quantity, std::int64_t n,
                           Encode encode) {
  if (n < 0 || n > kMaxWriteValueBytes) return err::kNotSupported;
  f.u8(16);
  f.u16(a);
  f.u16(static_cast<std::uint32_t>(quantity));
  f.u8(static_cast<std::uint32_t>(n));
  std::uint8_t* values = f.reserve(static_cast<std::size_t>(n));
  if (values == nullptr) return err::kNotSupported;
  return encode(values, static_cast<std::size_t>(n));
}

// A write frame (command 5). Returns a DriverError or 0.
std::int32_t buildWrite(PortState& ps, CommandRecord& r, const UnitRecord& u, FrameWriter& f) {
  countUp(ps, kWriteRequests);
  const std::int32_t s = r.space & 0xF;
  const std::int64_t b = u.addressBase;
  const std::uint32_t a = static_cast<std::uint32_t>(((r.address & 0xFFFF) + b) & 0xFFFF);
  const std::int64_t n = static_cast<std::int64_t>(r.count) * r.unitBits / 8;
  const std::uint8_t type = r.dataType;
  if (!isKnownDataType(type)) return err::kBadDataType;
  if (type != kTypeBits && s != kSpaceHoldingRegisters) return err::kWriteNotAllowed;
  if (r.data == nullptr) return err::kNotSupported;
  const std::uint8_t* data = static_cast<const std::uint8_t*>(r.data);
  const ConversionSettings cs = currentConversionSettings();

  if (type == kTypeBits) {
    if (s == kSpaceCoils && r.count == 1) {
      f.u8(5);
      f.u16(a);
      f.u16(data[0] != 0 ? 0xFF00 : 0x0000);
      return 0;
    }
    if (s == kSpaceCoils) {
      const std::int64_t bytes = (static_cast<std::int64_t>(r.count) * r.unitBits + 7) / 8;
      if (bytes < 0 || bytes > kMaxWriteValueBytes) return err::kNotSupported;
      f.u8(15);
      f.u16(a);
      f.u16(static_cast<std::uint32_t>(r.count));
      f.u8(static_cast<std::uint32_t>(bytes));
      std::uint8_t* values = f.reserve(static_cast<std::size_t>(bytes));
      if (values == nullptr) return err::kNotSupported;
      std::memcpy(values, data, static_cast<std::size_t>(bytes));
      return 0;
    }
    if (s == kSpaceHoldingRegisters) {
      const std::int32_t regs = bitWriteRegisters(r);
      if (r.count <= 0 || 2 * regs > kMaxWriteValueBytes) return err::kNotSupported;
      if (!replaceCommand(r, 5, kCommandBitWrite)) return kCancelOnItsWay;
      f.u8(3);
      f.u16(bitWriteStart(r, b));
      f.u16(static_cast<std::uint32_t>(regs));
      return 0;
    }
    return err::kWriteNotAllowed;
  }

  auto encodeFrom = [&](std::uint8_t* values, std::size_t bytes) -> std::int32_t {
    encodeValues(type, data, bytes, values, cs);
    return 0;
  };
  switch (type) {
    case kTypeInt16:
      if (r.count == 1) {
        f.u8(6);
        f.u16(a);
        f.u16(static_cast<std::uint32_t>(data[0] | data[1] << 8));
        return 0;
      }
      return writeMultiple(f, a, r.count, n, encodeFrom);
    case kTypeFloat:
    case kTypeInt32:
      return writeMultiple(f, a, r.count, n, encodeFrom);
    case kTypeBcd16:
    case kTypeBcd32:
      return writeMultiple(f, a, n / 2, n, encodeFrom);
    default: {  // kTypeText
      const char* text = static_cast<const char*>(r.data);
      std::size_t length = 0;
      while (length <= static_cast<std::size_t>(kMaxWriteValueBytes) && text[length] != '\0') {
        ++length;
      }
      std::int64_t m = static_cast<std::int64_t>(length) + 2;
      if (m % 2 != 0) m -= 1;
      return writeMultiple(f, a, m / 2, m, [&](std::uint8_t* values, std::size_t bytes) {
        encodeText(text, length, values, bytes, cs);
        return std::int32_t{0};
      });
    }
  }
}

// The second frame of a bit write: the register image of the first response with the request's
// bits merged in.
std::int32_t buildBitWriteSecond(PortState& ps, CommandRecord& r, const UnitRecord& u,
                                 FrameWriter& f) {
  if (!replaceCommand(r, kCommandBitWrite, 5)) return kCancelOnItsWay;
  const std::int32_t regs = bitWriteRegisters(r);
  const std::int32_t imageBytes = 2 * regs;
  if (r.count <= 0 || imageBytes > kMaxWriteValueBytes || r.data == nullptr) {
    return err::kNotSupported;
  }
  if (ps.rxFrame[2] < imageBytes) return err::kBlockBeyondResponse;
  f.u8(16);
  f.u16(bitWriteStart(r, u.addressBase));
  f.u16(static_cast<std::uint32_t>(regs));
  f.u8(static_cast<std::uint32_t>(imageBytes));
  std::uint8_t* image = f.reserve(static_cast<std::size_t>(imageBytes));
  if (image == nullptr) return err::kNotSupported;
  std::memcpy(image, ps.rxFrame + 3, static_cast<std::size_t>(imageBytes));
  mergeBits(image, static_cast<std::size_t>(imageBytes), r.address, r.count,
            static_cast<const std::uint8_t*>(r.data), settings().registerBitReverse.load() == 1);
  return 0;
}

// `command` is the record's command as read once for this frame; the frame follows that reading.
std::int32_t buildFrame(PortState& ps, CommandRecord& r, std::uint8_t command, FrameWriter& f,
                        std::int32_t* packed) {
  if (command == kCommandCancel) return kCancelOnItsWay;
  r.timing = hostTime();
  const UnitRecord* u = unitAt(ps, r.unit);
  if (u == nullptr) return err::kBadUnit;
  f.u8(u->unitAddress[0]);
  switch (command) {
    case 3:
      if (ctRegion().portPurge(ps.portHandle) != 0) return err::kPurgeFailed;
      return buildRead(ps, r, command, *u, f, packed);
    case 4:
    case 17:
      return buildRead(ps, r, command, *u, f, packed);
    case 5:
      return buildWrite(ps, r, *u, f);
    case kCommandBitWrite:
      return buildBitWriteSecond(ps, r, *u, f);
    default:
      return err::kNotSupported;
  }
}

}  // namespace

std::int32_t requestByteOffset(const CommandRecord& r) {
  return wrap32(static_cast<std::int64_t>(r.unitBits) * r.address / 8);
}

std::int32_t requestByteLength(const CommandRecord& r) {
  return wrap32(static_cast<std::int64_t>(r.count) * r.unitBits / 8);
}

std::int32_t& frameRecordCount(PortState& ps) {
  return ps.driverPrivate[0];
}

bool buildNextFrame(PortState& ps) {
  const ctregion::Api& api = ctRegion();
  frameRecordCount(ps) = 0;
  FrameWriter f;
  std::int32_t packed = 0;
  std::uint8_t command = 0;
  std::int32_t leftovers = 0;
  CommandRecord* r = nullptr;
  for (;;) {
    HostQueue* from = nullptr;
    r = takeNextRequest(ps, &from);
    if (r == nullptr) {
      ps.phase = 0;
      return false;
    }
    leftovers = queueLength(ps.activeQueue);
    command = loadCommand(*r);
    packed = 0;
    f = FrameWriter();
    std::int32_t error = buildFrame(ps, *r, command, f, &packed);
    if (error == 0 && f.overflow()) error = err::kNotSupported;
    if (error == 0) break;
    if (error == kCancelOnItsWay || isCancelOnItsWay(*r)) {
      api.queueAppend(from, r);  // unframed, where the cancel looks for it
      continue;
    }
    replaceCommand(*r, kCommandBitWrite, 5);
    failRecord(*r, error);
    return false;
  }
  ps.expectSlave = f.bytes()[0];
  ps.expectFunction = f.bytes()[1];
  const std::size_t length = f.length();
  std::memcpy(ps.txFrame, f.bytes(), length);
  std::uint16_t crc = 0;
  if (settings().doCrc.load() != 0) {
    crc = api.crc16(ctregion::kCrcMethodModbus, ctregion::kCrcInitial, f.bytes(),
                    static_cast<std::int16_t>(length));
  }
  ps.txFrame[length] = static_cast<std::uint8_t>(crc);
  ps.txFrame[length + 1] = static_cast<std::uint8_t>(crc >> 8);
  ps.txLength = static_cast<std::int16_t>(length + 2);
  api.queueAppend(&ps.activeQueue, r);
  // Reads left over from an earlier failed frame go behind the records of this frame, so that
  // the records of the frame in flight are always the first ones of the ActiveQueue.
  for (std::int32_t i = 0; i < leftovers; ++i) {
    if (CommandRecord* l = api.queueTakeHead(&ps.activeQueue)) api.queueAppend(&ps.activeQueue, l);
  }
  frameRecordCount(ps) = packed + 1;
  if (ps.traceFunction != nullptr &&
      (ps.traceMode == kTraceAll || (ps.traceMode == kTraceNotReads && command != 4) ||
       ps.portError != 0)) {
    traceFrame(ps, "Request", ps.txFrame, ps.txLength);
  }
  return true;
}

void decodeRead(PortState& ps, CommandRecord& r) {
  r.error = ps.portError;
  if (r.error != 0) return;
  const std::int64_t ro = requestByteOffset(r), rn = requestByteLength(r);
  const std::int64_t bo = ps.blockOffset, bl = ps.blockLength;
  const std::int64_t c = ps.rxFrame[2];
  if (!isKnownDataType(r.dataType)) {
    r.error = err::kBadDataType;  // also when the read covers no byte to convert
  } else if (bo > ro || bo + bl < ro + rn) {
    r.error = err::kOutsideBlock;
  } else if (bl > c) {
    r.error = err::kBlockBeyondResponse;
  } else if (rn > 0) {
    if (r.data == nullptr) {
      r.error = err::kNotSupported;
      return;
    }
    // ro - bo + rn <= bl <= c <= 255: the slice lies inside rxFrame.
    const std::uint8_t* slice = ps.rxFrame + 3 + (ro - bo);
    if (!decodeValues(r.dataType, isRegisterSpace(r.space), slice, static_cast<std::size_t>(rn),
                      static_cast<std::uint8_t*>(r.data), currentConversionSettings())) {
      r.error = err::kBadDataType;
    }
  }
}

}  // namespace zelk
