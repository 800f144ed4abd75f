// SPDX-License-Identifier: MIT
#include <boardkit/crc/framecheck.h>
#include "common/export.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

extern "C" {
// The switches are plain ints, not atomics, because C hosts bind to them; the code here reaches
// them only through switch_on and set_switch.
KIT_API int _OPEN_LOG = 0;
KIT_API int _REFIN = 0;
KIT_API int _REFOUT = 0;
}

namespace {

// The host may write a switch directly from any of its threads, so every read is a single
// indivisible load made at the moment the switch is used, never a value kept from earlier.
bool switch_on(int& flag) {
  // Relaxed order is enough because a switch guards no other data: a reader needs a whole value,
  // not a view of what the writer did before.
  return std::atomic_ref<int>(flag).load(std::memory_order_relaxed) != 0;
}
bool log_on() { return switch_on(_OPEN_LOG); }

void set_switch(int& flag, int value) {
  std::atomic_ref<int>(flag).store(value, std::memory_order_relaxed);
}

// A length outside the buffer would make the computation read past the object, so the count
// is held to the bytes rxBuffer has.
uint32_t bytes_to_compute(int32_t length) {
  // Negatives must go before the cast below, which would turn -1 into 4294967295.
  if (length < 0) return 0;
  if (length > FRAMECHECK_BUFFER_SIZE) return FRAMECHECK_BUFFER_SIZE;
  return static_cast<uint32_t>(length);
}

}  // namespace

extern "C" {

KIT_API CrcObj* objCreate(void) {
  if (log_on()) std::puts("======enter objCreate.");
  return static_cast<CrcObj*>(std::malloc(sizeof(CrcObj)));
}

KIT_API void openLog(void) {
  // Tested before the store, so the call that turns the log on prints this line only if it was on
  // already; closeLog, by the same order, still announces itself.
  if (log_on()) std::puts("======enter openLog.");
  set_switch(_OPEN_LOG, 1);
}

KIT_API void closeLog(void) {
  if (log_on()) std::puts("======enter closeLog.");
  set_switch(_OPEN_LOG, 0);
}

KIT_API void objINIT(CrcObj* obj) {
  if (log_on()) std::puts("======enter objINIT.");
  obj->in = 0xFFFF;
  if (log_on()) std::printf("the obj->in:%x\n", obj->in);
  obj->poly = 0x1021;
  if (log_on()) std::printf("the obj->poly:%x\n", obj->poly);
  obj->xorout = 0xFFFF;
  if (log_on()) std::printf("the obj->xorout:%x\n", obj->xorout);
  obj->ret = 0;
  if (log_on()) std::printf("the obj->ret:%d\n", static_cast<int>(obj->ret));
  obj->length = 0;
  if (log_on()) std::printf("the obj->length:%d\n", static_cast<int>(obj->length));
  bufferINIT(obj);
}

KIT_API void bufferINIT(CrcObj* obj) {
  if (log_on()) std::puts("======enter bufferINIT.");
  for (uint8_t& byte : obj->rxBuffer) byte = 0;
}

KIT_API void setBitData(CrcObj* obj, int32_t index, int32_t data) {
  if (log_on()) std::puts("======enter setBitData.");
  if (index >= FRAMECHECK_BUFFER_SIZE) {
    if (log_on()) std::printf("the index:%d too large.\n", static_cast<int>(index));
    return;
  }
  if (index < 0) return;
  obj->rxBuffer[index] = static_cast<uint8_t>(data);
  // The trace prints data as passed, not as stored: 0x1FF shows as 1ff while the buffer holds
  // 0xFF.
  if (log_on())
    std::printf("obj->rxBuffer[%d] = %x;\n", static_cast<int>(index), static_cast<unsigned>(data));
}

KIT_API void setLength(CrcObj* obj, int32_t length) {
  if (log_on()) std::puts("======enter setLength.");
  obj->length = length;
  if (log_on()) std::printf("obj->length:%d\n", static_cast<int>(obj->length));
}

KIT_API void figResult(CrcObj* obj) {
  if (log_on()) std::puts("======enter figResult.");
  // Only this local count is limited; obj->length keeps what the caller set.
  uint32_t remaining = bytes_to_compute(obj->length);
  uint32_t ui_in = obj->in;
  const uint32_t poly = obj->poly;
  const uint32_t xorout = obj->xorout;
  const uint8_t* next = obj->rxBuffer;

  // The count drops before the body runs, so the "len" trace shows the bytes still to come: 8 down
  // to 0 for a nine-byte frame.
  while (remaining-- != 0) {
    if (log_on()) std::printf("len:%x\n", static_cast<unsigned>(remaining));
    uint8_t c_char = *next++;
    // Read again for each byte, so a switch changed during a computation affects the bytes that
    // remain.
    if (switch_on(_REFIN)) c_char = refin(c_char);
    if (log_on()) std::printf("cChar-29:%x\n", static_cast<unsigned>(c_char));
    // The byte lines up with bits 15 to 8, the next eight to be shifted out: 0xFFFF with the byte
    // 0x31 becomes 0xCEFF.
    ui_in ^= static_cast<uint32_t>(c_char) << 8;
    if (log_on()) std::printf("uiIn-31:%x\n", static_cast<unsigned>(ui_in));
    // Bits leaving bit 15 travel on through the upper half unmasked; only bit 15 feeds back,
    // so the low 16 bits always hold the exact CRC register.
    for (int step = 0; step < 8; ++step)
      ui_in = (ui_in & 0x8000u) ? (ui_in << 1) ^ poly : ui_in << 1;
    if (log_on()) std::printf("uiIn-39:%x\n", static_cast<unsigned>(ui_in));
  }

  // The cast drops the upper half, so with reflection on, the upper half of ret is just that of
  // xorout. A register of 0x29B1 reverses to 0x8D94, and an xorout of 0xFFFF then gives 0x726B.
  if (switch_on(_REFOUT)) ui_in = refout(static_cast<uint16_t>(ui_in));
  obj->ret = ui_in ^ xorout;
  if (log_on()) std::printf("obj->ret:%x\n", static_cast<unsigned>(obj->ret));
}

KIT_API uint16_t getResult(const CrcObj* obj) { return static_cast<uint16_t>(obj->ret & 0xFFFFu); }

KIT_API uint16_t excObjResult(const CrcObj* obj) {
  const uint32_t value = obj->ret & 0xFFFFu;
  // The mask removes the high byte that the shift pushed past bit 15: 0xD64E gives 0x4E00 here and
  // 0xD6 below, together 0x4ED6.
  const uint32_t temp_h = (value << 8) & 0xFFFFu;
  const uint32_t temp_l = value >> 8;
  if (log_on()) std::printf("value:%x\n", static_cast<unsigned>(value));
  if (log_on()) std::printf("tempH:%x\n", static_cast<unsigned>(temp_h));
  if (log_on()) std::printf("tempL:%x\n", static_cast<unsigned>(temp_l));
  return static_cast<uint16_t>(temp_h | temp_l);
}

KIT_API void setObjIn(CrcObj* obj, uint32_t value) { obj->in = value; }
KIT_API void setObjPoly(CrcObj* obj, uint32_t value) { obj->poly = value; }
KIT_API void setObjXorOut(CrcObj* obj, uint32_t value) { obj->xorout = value; }

KIT_API void setREFIN(int value) { set_switch(_REFIN, value); }
KIT_API void setREFOUT(int value) { set_switch(_REFOUT, value); }

KIT_API uint8_t refin(uint8_t byte) {
  uint8_t reversed = 0;
  // Each set bit moves to its mirror position: 0x12 has bits 4 and 1, which become bits 3 and 6,
  // or 0x48.
  for (int bit = 7; bit >= 0; --bit)
    if (byte & (1u << bit)) reversed |= static_cast<uint8_t>(1u << (7 - bit));
  return reversed;
}

KIT_API uint16_t refout(uint16_t value) {
  uint16_t reversed = 0;
  for (int bit = 15; bit >= 0; --bit)
    if (value & (1u << bit)) reversed |= static_cast<uint16_t>(1u << (15 - bit));
  return reversed;
}

}  // extern "C"
