#pragma once
// The base of every end-to-end scenario: a clean machine before and after, a
// fresh stand-in record and temporary folder, and the processes it starts or
// attaches to, each ended when the scenario ends. Test thread only.

#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "E2EMachine.h"
#include "WizardDriver.h"

class E2EScenario : public testing::Test {
protected:
  void SetUp() override {
    CleanMachine();
    FRecord = std::make_unique<E2EMachine::TStandInRecord>();
  }

  void TearDown() override {
    std::vector<DWORD> LRoots = FRecord ? FRecord->ProcessIds() : std::vector<DWORD>();
    for (const auto& LProcess : FProcesses) LRoots.push_back(LProcess->ProcessId());
    E2EMachine::EndScenarioProcesses(LRoots);
    FProcesses.clear();
    CleanMachine();
  }

  // What every process of the scenario gets: the record file, the wizard to
  // start for an update, and the scenario's temporary folder.
  TEnvironmentOverrides ScenarioEnvironment(const std::wstring& ASetupExe) const {
    std::wstring LTemp = E2EMachine::ScenarioTempFolder();
    LTemp.pop_back();
    return {{L"TRADEWELL_STANDIN_LOG", FRecord->Path()},
            {L"TRADEWELL_SETUP_EXE", ASetupExe},
            {L"TMP", LTemp},
            {L"TEMP", LTemp}};
  }

  // Starts AExe with the scenario's environment, AExtraEnvironment added to it
  // (replacing variables of the same name); the scenario owns the process.
  TWizardDriver& StartProcess(const std::wstring& AExe, const std::wstring& AArguments, const std::wstring& ASetupExe,
                              const TEnvironmentOverrides& AExtraEnvironment = {}) {
    TEnvironmentOverrides LEnvironment = ScenarioEnvironment(ASetupExe);
    LEnvironment.insert(LEnvironment.end(), AExtraEnvironment.begin(), AExtraEnvironment.end());
    FProcesses.push_back(std::make_unique<TWizardDriver>(TWizardDriver::Start(AExe, AArguments, LEnvironment)));
    return *FProcesses.back();
  }

  // Drives a process of the scenario that another one started.
  TWizardDriver& AttachProcess(DWORD AProcessId) {
    FProcesses.push_back(std::make_unique<TWizardDriver>(TWizardDriver::Attach(AProcessId)));
    return *FProcesses.back();
  }

  std::unique_ptr<E2EMachine::TStandInRecord> FRecord;

private:
  static void CleanMachine() {
    E2EMachine::EndScenarioProcesses({});
    E2EMachine::RemoveInstallation();
    E2EMachine::DeleteTempSetupFiles();
  }

  std::vector<std::unique_ptr<TWizardDriver>> FProcesses;
};
