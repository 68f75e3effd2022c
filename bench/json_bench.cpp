// The JSON library for today's API, chosen by measurement: one page of the follower list
// (100 follows, the shape the service sends) read into login, id and date by each candidate.
// "ours" is the library the program uses (simdjson's DOM parser, reused across pages);
// "reference" is nlohmann-json, the common choice, on the same page.
#include "bench_names.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <simdjson.h>
#include <string>

namespace {

std::string helix_page() {
    std::string page = R"({"total":61600,"data":[)";
    for (int i = 0; i < 100; ++i) {
        const std::string login = lc::bench::follower_name(i);
        if (i)
            page += ',';
        page += R"({"user_id":")" + std::to_string(400000000 + i * 7919) + R"(","user_login":")" +
                login + R"(","user_name":")" + login + R"(","followed_at":"2022-05-24T22:22:08Z"})";
    }
    page += R"(],"pagination":{"cursor":"eyJiIjpudWxsLCJhIjp7Ik9mZnNldCI6MTAwfX0"}})";
    return page;
}

void Page_ours(benchmark::State& state) {
    const simdjson::padded_string page(helix_page());
    simdjson::dom::parser parser;
    for (auto _ : state) {
        std::size_t bytes = 0;
        simdjson::dom::element doc;
        if (parser.parse(page).get(doc))
            state.SkipWithError("parse failed");
        for (simdjson::dom::element row : doc["data"].get_array()) {
            std::string_view login, id, date;
            if (row["user_login"].get(login) || row["user_id"].get(id) ||
                row["followed_at"].get(date))
                state.SkipWithError("row");
            bytes += login.size() + id.size() + date.size();
        }
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(Page_ours)->Name("helix_page_parse/ours");

void Page_reference(benchmark::State& state) {
    const std::string page = helix_page();
    for (auto _ : state) {
        std::size_t bytes = 0;
        const auto doc = nlohmann::json::parse(page);
        for (const auto& row : doc.at("data")) {
            bytes += row.at("user_login").get_ref<const std::string&>().size() +
                     row.at("user_id").get_ref<const std::string&>().size() +
                     row.at("followed_at").get_ref<const std::string&>().size();
        }
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(Page_reference)->Name("helix_page_parse/reference");

} // namespace

BENCHMARK_MAIN();
