/*
 * Computes the local zone's bias from the process clock unless an installed probe answers instead.
 */
#include "session/TApserv_internal_data.h"

#include <QDateTime>
#include <QTimeZone>
#include <atomic>
#include <chrono>

#include "platform/Clock.h"

namespace {

// The bias the server assumes when the local zone cannot be told.
constexpr std::int32_t kUnknownBias = -180;

std::atomic<TTimeZoneBiasProbe> biasProbe{nullptr};

}  // namespace

std::int32_t get_time_zone_bias() {
    // Loaded once, so the pointer tested is the one called even if another thread replaces it.
    if (const TTimeZoneBiasProbe probe = biasProbe.load()) return probe();
    const QTimeZone zone = QTimeZone::systemTimeZone();
    if (!zone.isValid()) return kUnknownBias;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(ProcessClock().WallNow().time_since_epoch());
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(ms.count(), Qt::UTC);
    // Qt counts seconds east of UTC: UTC+3 gives 10800, hence -180.
    return -zone.offsetFromUtc(now) / 60;
}

void set_time_zone_bias_probe(TTimeZoneBiasProbe probe) { biasProbe.store(probe); }
