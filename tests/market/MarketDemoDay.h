#pragma once
// The market windows' demo-day start: the demo trader's terminal started, connected, its tables
// initialised and the instruments loaded into the data module, as every market window needs
// before it can open on an instrument.

#include <gtest/gtest.h>

#include "session/datamodule/DatModTorgCli.h"
#include "session/datamodule/TorgClientFaces.h"
#include "shell/main/TorgMainFormData.h"
#include "tests/shell/main/DemoDayTerminal.h"
#include "ui/controls/ClientState.h"

namespace marketday {

inline constexpr int kHungMs = 120000;  // only ends a hung test

// Fatal failures end the caller only under ASSERT_NO_FATAL_FAILURE.
inline void Start(demoday::Terminal& terminal) {
    StartApplication(*terminal.main);
    ASSERT_EQ(terminal.main->AppState(), "Working_Conn");
    auto* module = dynamic_cast<TdatmodTorgClient*>(torg_data_module());
    ASSERT_NE(module, nullptr);
    ASSERT_TRUE(pumpFor(kHungMs, [module] {
        return TablesInitialized() && module->cdsShares.Active() && module->cdsShares.RecordCount() > 0;
    })) << terminal.log.Dump();
}

}  // namespace marketday
