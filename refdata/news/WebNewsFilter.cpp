/*
 * Turns the news selection into time, source and text tests, keeps the recent annotation texts in
 * order and picks the name of the next file to save into. BuildWebNewsBounds works a selection out
 * once and Accepts then tests item after item against the result. The history travels between its
 * one-line text and a list with the newest first, and its limits are applied both on reading and
 * on adding. No state is kept here between calls.
 */
#include "refdata/news/WebNewsFilter.h"

#include <QString>
#include <QStringList>

#include <cstdio>
#include <filesystem>

namespace {

struct TSource {
    const char* code;
    const char* name;
};
constexpr TSource kSources[] = {{"INTER", "ИНТЕРФАКС"}, {"AKM", "АКМ"}, {"PRAIM", "ПРАЙМ-ТАСС"}};

QString Q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

bool TWebNewsBounds::Accepts(TDateTime vdat, const std::string& istoch, const std::string& annotation) const {
    if (vdat < start || vdat >= end) return false;
    if (bySource && Q(istoch).trimmed().compare(Q(source), Qt::CaseInsensitive) != 0) return false;
    if (byName && !Q(annotation).contains(Q(name), Qt::CaseInsensitive)) return false;
    return true;
}

TWebNewsBounds BuildWebNewsBounds(const TWebNewsFilter& filter) {
    TWebNewsBounds bounds;
    GetPeriodDates(filter.DateType != 0, filter.DatePeriod, filter.DateRange, bounds.start, bounds.end);
    // Accepts excludes the end, so one second (1/86400 of a day) is added: with a selection ending
    // at 18:00:00 an item stamped 18:00:00 still passes.
    bounds.end += 1.0 / 86400;
    bounds.bySource = !filter.Istoch.empty() && filter.Istoch != "*";
    bounds.source = filter.Istoch;
    bounds.byName = filter.UseLikeName && !filter.LikeName.empty();
    bounds.name = filter.LikeName;
    return bounds;
}

std::string WebNewsSourceName(const std::string& code) {
    const QString upper = Q(code).trimmed().toUpper();
    for (const TSource& s : kSources)
        if (upper == QLatin1String(s.code)) return s.name;
    return code;
}

std::string WebNewsSourceCode(const std::string& name) {
    for (const TSource& s : kSources)
        if (name == s.name) return s.code;
    return {};
}

std::vector<std::string> NewsHistoryFromText(const std::string& text) {
    std::vector<std::string> history;
    for (const QString& part : Q(text).split(u',', Qt::SkipEmptyParts)) {
        if (history.size() >= kNewsHistoryCount) break;
        history.push_back(part.left(kNewsHistoryTextLength).toStdString());
    }
    return history;
}

std::string NewsHistoryToText(const std::vector<std::string>& history) {
    std::string text;
    for (const std::string& entry : history) text += entry + ",";
    return text;
}

void NewsHistoryAdd(std::vector<std::string>& history, const std::string& text) {
    const QString entry = Q(text).left(kNewsHistoryTextLength);
    // Removing the equal entry before the insertion keeps a full history whole: 16 texts with a
    // repeat of the fifth become 15, then 16 again, and nothing is dropped.
    std::erase_if(history,
                  [&entry](const std::string& old) { return Q(old).compare(entry, Qt::CaseInsensitive) == 0; });
    if (!entry.isEmpty()) history.insert(history.begin(), entry.toStdString());
    if (history.size() > kNewsHistoryCount) history.resize(kNewsHistoryCount);
}

std::string NextNewsFileName(const std::string& folder) {
    char name[32];
    for (int i = 1; i <= 999; ++i) {
        std::snprintf(name, sizeof name, "News%3.3d.txt", i);
        std::error_code error;
        if (!std::filesystem::exists(folder + name, error)) return folder + name;
    }
    // The buffer still holds the last name tried, so the caller gets an existing file here and has
    // to decide about overwriting it.
    return folder + name;
}
