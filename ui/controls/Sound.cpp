/*
 * Sends both kinds of sound through one function, which hands them to the installed recorder or
 * else rings the desktop bell. Callers get true either way.
 */
#include "ui/controls/Sound.h"

#include <QApplication>

namespace {

TSoundRecorder& Recorder() {
    static TSoundRecorder recorder;
    return recorder;
}

void Sound(const TSound& sound) {
    if (const TSoundRecorder& recorder = Recorder()) {
        try {
            recorder(sound);
        } catch (...) {
            // A recorder that raises loses its sound; the caller is not disturbed.
        }
        return;
    }
    // Without a QApplication, as in a console program, there is no bell to ring and the sound is
    // dropped.
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) QApplication::beep();
}

}  // namespace

bool Beep(int frequency, int milliseconds) {
    Sound(TSound{TSound::Kind::Tone, frequency, milliseconds, 0});
    return true;
}

bool MessageBeep(std::uint32_t kind) {
    Sound(TSound{TSound::Kind::Message, 0, 0, kind});
    return true;
}

void SetSoundRecorder(TSoundRecorder recorder) { Recorder() = std::move(recorder); }
