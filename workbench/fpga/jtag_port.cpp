#include "workbench/fpga/jtag_port.h"

#include "link/link.h"

namespace quillon::fpga {

void LinkJtagPort::WriteRegister(std::uint16_t reg, std::uint8_t value) { link_.JtagWriteRegister(reg, value); }
void LinkJtagPort::Run(std::uint32_t timeoutMs) { link_.JtagRun(timeoutMs); }
void LinkJtagPort::SetCount(std::uint16_t countMinusOne) { link_.JtagSetCount(countMinusOne); }
void LinkJtagPort::SetMode(std::uint8_t mode) { link_.JtagSetMode(mode); }
void LinkJtagPort::SetControl(std::uint8_t control) { link_.JtagSetControl(control); }
void LinkJtagPort::SetTms(std::uint8_t tms) { link_.JtagSetTms(tms); }
void LinkJtagPort::LoadTdi(std::uint16_t bitCount, const std::uint8_t* data) { link_.JtagLoadTdi(bitCount, data); }
std::vector<std::uint8_t> LinkJtagPort::ReadTdo(std::uint16_t count) { return link_.JtagReadTdo(count); }
bool LinkJtagPort::Failed() const { return link_.LinkFailed(); }
bool LinkJtagPort::PeerIsSimulated() const { return link_.PeerIsSimulated(); }

}  // namespace quillon::fpga
