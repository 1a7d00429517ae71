#pragma once
// The driver's exported entry points (C calling convention), as the host sees them.
#include <cstdint>

#include "armdriver/host_abi.h"

#define QUILL_EXPORT extern "C" __attribute__((visibility("default")))

QUILL_EXPORT std::int32_t AG_Init(std::uint16_t code, void* value);
QUILL_EXPORT std::int32_t AG_MemAcc(std::uint16_t code, std::uint8_t* buffer, quillon::arm::AddressRecord* record,
                                    std::uint32_t count);
QUILL_EXPORT std::int32_t AG_RegAcc(std::uint16_t code, std::uint32_t index, std::uint32_t* value);
QUILL_EXPORT std::int32_t AG_AllReg(std::uint16_t code, void* record);
QUILL_EXPORT std::int32_t AG_MemAtt(std::uint16_t code, std::uint32_t bits, quillon::arm::MemAttRecord* record);
QUILL_EXPORT std::uint32_t AG_BpInfo(std::uint16_t code, void* address);
QUILL_EXPORT void* AG_BreakFunc(std::uint16_t code, std::uint16_t unused, quillon::arm::AddressRecord* record,
                                void* node);
QUILL_EXPORT std::int32_t AG_GoStep(std::uint16_t code, std::uint32_t count, quillon::arm::AddressRecord* record);
QUILL_EXPORT std::int32_t AG_Serial(std::uint32_t a, std::uint32_t b, std::uint32_t c, void* d);
QUILL_EXPORT std::int32_t AG_HistFunc(std::uint32_t code);
QUILL_EXPORT std::int32_t DllUv3Cap(std::uint32_t code, void* record);
QUILL_EXPORT std::int32_t EnumUvARM7(void* record, std::uint32_t code);

// Where the driver's boxes go when it runs without a window: kind is
// "error", "warning", "information" or "confirmation". Null restores the
// silent recorder.
using QuillBoxSinkFn = void (*)(const char* kind, const char* text);
QUILL_EXPORT void QuillSetBoxSink(QuillBoxSinkFn sink);
