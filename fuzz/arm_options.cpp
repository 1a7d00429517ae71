// The ARM driver's option string, parsed, range-checked and written back.
#include "armdriver/options.h"
#include "fuzz/fuzz_input.h"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    arm::DriverOptions o;
    arm::ParseOptionString(fuzz::Text(data, size), o);
    arm::RangeCheck(o);
    std::string again = arm::WriteOptionString(o);
    char buffer[64];
    arm::WriteOptionBuffer(o, buffer, sizeof buffer);
    arm::DriverOptions o2;
    arm::ParseOptionString(again, o2);
    return 0;
}
