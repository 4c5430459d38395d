#pragma once
// One key of a settings file either way, for the settings that read and write their keys with one
// list, so that what is written is what is read: with write the value is written, else it is read
// with the value as its default (as the readers' ...Var forms do). The file is open.

#include <cstdint>
#include <string>

#include "ui/layout/FormUserData.h"

void TransferSetting(T_FormUserData& data, bool write, const std::string& key, bool& value);
void TransferSetting(T_FormUserData& data, bool write, const std::string& key, std::int32_t& value);
void TransferSetting(T_FormUserData& data, bool write, const std::string& key, std::string& value);
void TransferSetting(T_FormUserData& data, bool write, const std::string& key, TFontProps& value);
