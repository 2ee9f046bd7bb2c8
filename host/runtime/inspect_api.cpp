#include "kernel/kernel_driver.h"
#include "vek/inspect.h"

using vek::kernel::KernelDriver;

uint64_t vekHostCounter(const char* name) { return name ? KernelDriver::Instance().counter(name) : 0; }

const char* vekHostFault(unsigned int index) { return KernelDriver::Instance().fault(index); }

void vekClearFaults() { KernelDriver::Instance().clearFaults(); }

int vekSelectAdapter(const char* profile) { return profile && KernelDriver::Instance().selectAdapter(profile); }

void vekSetMemoryBudget(uint64_t videoBytes, uint64_t systemBytes) {
  KernelDriver::Instance().setMemoryBudget({videoBytes, systemBytes});
}

int vekSetRegisterAnswer(unsigned int index, unsigned int value) {
  return KernelDriver::Instance().setRegisterAnswer(index, value);
}

int vekSetIndexedRegisterAnswer(unsigned int indexRegister, unsigned int index, unsigned int value) {
  return KernelDriver::Instance().setIndexedRegisterAnswer(indexRegister, index, value);
}

void vekScriptSubmitAnswer(int answer) {
  KernelDriver::Instance().scriptSubmitAnswer(static_cast<vek::escape::Status>(answer));
}

void vekSetGpuWorkers(unsigned int count) { KernelDriver::Instance().setGpuWorkers(count); }

void vekDeferExecution(int on) { KernelDriver::Instance().deferExecution(on != 0); }

void vekRefusePageTables(int refuse) { KernelDriver::Instance().refusePageTables(refuse != 0); }
