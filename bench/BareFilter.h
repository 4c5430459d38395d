#pragma once
// The peer of a list's filtered refresh: a bare filter callback over a clone of the same rows,
// switched off and on each iteration, so that the list's own cost shows beside the dataset's.

#include <benchmark/benchmark.h>

#include "platform/dataset/ClientDataSet.h"

inline void RunBareFilter(benchmark::State& state, TClientDataSet& rows, const TClientDataSet::FilterCallback& passes) {
    TClientDataSet clone;
    clone.CloneCursor(rows, true);
    clone.SetOnFilterRecord(passes);
    int passing = 0;
    for (auto _ : state) {
        clone.SetFiltered(false);
        clone.SetFiltered(true);
        passing = clone.RecordCount();
    }
    state.counters["rows_passing"] = passing;
}
