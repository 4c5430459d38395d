#include "session/datamodule/TorgClientFaces.h"

namespace {
// Set and read on the user-interface thread only, so plain pointers suffice.
TTorgClientMainFace* gMainWindow = nullptr;
TTorgDataModule* gDataModule = nullptr;
}  // namespace

void set_torg_client_main(TTorgClientMainFace* mainWindow) { gMainWindow = mainWindow; }
TTorgClientMainFace* torg_client_main() { return gMainWindow; }
void set_torg_data_module(TTorgDataModule* module) { gDataModule = module; }
TTorgDataModule* torg_data_module() { return gDataModule; }
