// Ad-blocking rules from a stylesheet of real-world size: conversion to rule
// JSON, and compilation by WebKit's content filter store.

#include "platform/RunLoop.h"
#include "web/policy/QVAdBlockRules.h"
#include "web/policy/QVContentRules.h"
#include "web/policy/ui/QVContentRuleInstaller.h"

#include <benchmark/benchmark.h>
#include <glib.h>

using namespace orvane;

namespace {

// 20,000 hidden selectors in the shapes such lists use, a tenth of them per site.
std::string stylesheet()
{
    std::string css;
    for (int i = 0; i < 18000; ++i)
        css += (i % 3 == 0 ? ".ad-slot-" : i % 3 == 1 ? "#banner_" : "div[id^=\"sponsor") + std::to_string(i) +
               (i % 3 == 2 ? "\"]" : "") + (i % 10 == 9 ? " { display: none }\n" : ",\n");
    css += ".last { display: none }\n";
    for (int d = 0; d < 200; ++d) {
        css += "@-moz-document domain(site" + std::to_string(d) + ".example) {\n";
        for (int i = 0; i < 10; ++i)
            css += ".local-" + std::to_string(i) + " { display: none }\n";
        css += "}\n";
    }
    return css;
}

void ConvertStylesheet(benchmark::State& state)
{
    std::string css = stylesheet();
    for (auto _ : state) {
        std::string json = QVContentRules::encodeAdBlockRules(true, [&] { return css; });
        benchmark::DoNotOptimize(json);
    }
}
BENCHMARK(ConvertStylesheet)->Unit(benchmark::kMillisecond);

void CompileWithWebKit(benchmark::State& state)
{
    RunLoop::setMainThread();
    std::string json = QVContentRules::encodeAdBlockRules(true, [] { return stylesheet(); });
    char* dir = g_dir_make_tmp("orvane-bench-XXXXXX", nullptr);
    QVContentRuleInstaller installer(dir);
    int round = 0;
    for (auto _ : state) {
        bool done = false;
        // A new identifier each round, so nothing is answered from an earlier compilation.
        installer.compile("bench" + std::to_string(round++), json, [&](QVContentRules::CompiledList list, const std::string& error) {
            done = true;
            if (!list)
                state.SkipWithError(error.c_str());
        });
        RunLoop::runUntil([&] { return done; }, 120);
    }
    g_free(dir);
}
BENCHMARK(CompileWithWebKit)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
