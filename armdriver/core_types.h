#pragma once
// The ARM cores the driver knows: the cores it recognises by IDCODE and the
// core types by name. Everything that asks "which core is this" reads here.
#include <cstdint>
#include <span>
#include <string>

namespace quillon::arm {

// A core recognised by its IDCODE.
struct CoreRow {
    std::uint32_t idcode;
    const char* name;
    std::uint32_t coreType;
};

// A core type and the name the options dialog shows for it. Two names may
// share a type (ARM9 and ARM11); the first one is the type's own name.
struct CoreTypeName {
    std::uint32_t coreType;
    const char* name;
};

std::span<const CoreRow> CoreTable();
std::span<const CoreTypeName> CoreTypeNames();

// The core found for an IDCODE: exact match first, then with the version bits cleared.
const CoreRow* LookUpCore(std::uint32_t idcode);
// The core types a debug session accepts.
bool IsArmCoreType(std::uint32_t coreType);
// Core type of a core name ("Cortex-M3" -> 147), compared in upper case; 0 unknown.
int CoreTypeOfName(const std::string& name);
// The name of a core type ("" when it has none).
std::string NameOfCoreType(std::uint32_t coreType);

}  // namespace quillon::arm
