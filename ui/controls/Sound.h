#pragma once
// The program's one way to sound: a tone of a frequency and length (the Windows Beep) and the
// system's sound of a message kind (MessageBeep). Linux has no tone generator a desktop
// program may rely on, so both ring the display's bell once (QApplication::beep) unless a
// recorder is installed: tests install one and read what would have sounded. Never raises.
// User-interface thread only.

#include <cstdint>
#include <functional>

#include "foundation/MessageBoxes.h"

// MessageBeep's kinds are the message boxes' icon values (MB_OK, MB_ICONERROR, MB_ICONQUESTION,
// MB_ICONWARNING, MB_ICONINFORMATION of foundation/MessageBoxes.h) under their sound names;
// MB_OK and MB_SIMPLEBEEP are the default sound.
constexpr std::uint32_t MB_ICONHAND = MB_ICONERROR;
constexpr std::uint32_t MB_ICONEXCLAMATION = MB_ICONWARNING;
constexpr std::uint32_t MB_ICONASTERISK = MB_ICONINFORMATION;
constexpr std::uint32_t MB_SIMPLEBEEP = 0xFFFFFFFF;

// One sound: a tone (frequency in Hz, length in ms) or a message beep (its kind).
struct TSound {
    enum class Kind : std::uint8_t { Tone, Message };
    Kind kind = Kind::Tone;
    int frequency = 0;
    int milliseconds = 0;
    std::uint32_t messageKind = 0;
    bool operator==(const TSound&) const = default;
};

// A tone; true (the toolkit's answer for a tone that was started).
bool Beep(int frequency, int milliseconds);
// The system's sound for the kind; true.
bool MessageBeep(std::uint32_t kind);

// Where the sounds go instead of the bell while installed; an empty one gives the bell back.
using TSoundRecorder = std::function<void(const TSound&)>;
void SetSoundRecorder(TSoundRecorder recorder);
