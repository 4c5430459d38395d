#include "session/datamodule/TorgClientFaces.h"

namespace {
// Set and read on the user-interface thread only, so plain pointers suffice.
Tfor_TorgClient_main* gMainWindow = nullptr;
TTorgDataModule* gDataModule = nullptr;
}  // namespace

void set_torg_client_main(Tfor_TorgClient_main* mainWindow) { gMainWindow = mainWindow; }
Tfor_TorgClient_main* torg_client_main() { return gMainWindow; }
void set_torg_data_module(TTorgDataModule* module) { gDataModule = module; }
TTorgDataModule* torg_data_module() { return gDataModule; }
