#pragma once
// One row of the command table, built from its body: the body's parameter
// types say how each argument is decoded, and the row names one key per
// parameter (a key list of another length does not compile). A body that
// needs the shared state takes `AppState&` first; it then fails with
// "state not managed" when there is none.
#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "commands/arg_decoding.h"
#include "commands/args_object.h"

namespace velkor {

struct AppState;

using CommandAnswer = Result<nlohmann::ordered_json>;
// The answer of a body that writes its JSON text itself (a search's
// thousand rows, record_json_writer.h).
struct AnswerText {
  std::string json;
};
using TextAnswer = Result<AnswerText>;

struct CommandRow {
  std::string_view name;
  std::vector<const char*> keys;
  // Decodes the arguments in key order (the first that fails is the answer),
  // then runs the body; the answer's JSON text.
  std::function<Result<std::string>(AppState* state, Result<ArgsObject>& args)> run;
};

namespace command_row_detail {

template <class F>
struct Signature : Signature<decltype(&F::operator())> {};
template <class R, class... P>
struct Signature<R (*)(P...)> {
  using Params = std::tuple<P...>;
  using Answer = R;
};
template <class R, class C, class... P>
struct Signature<R (C::*)(P...) const> : Signature<R (*)(P...)> {};

template <class Params>
struct Split {
  static constexpr bool kTakesState = false;
  using Args = Params;
};
template <class... Rest>
struct Split<std::tuple<AppState&, Rest...>> {
  static constexpr bool kTakesState = true;
  using Args = std::tuple<Rest...>;
};

template <class Body, class... Args, std::size_t N, std::size_t... I>
typename Signature<Body>::Answer decode_and_run(const Body& body, [[maybe_unused]] std::string_view name,
                                                [[maybe_unused]] const std::array<const char*, N>& keys,
                                                AppState* state, [[maybe_unused]] Result<ArgsObject>& args,
                                                std::index_sequence<I...>) {
  constexpr bool kTakesState = Split<typename Signature<Body>::Params>::kTakesState;
  std::tuple<std::optional<std::decay_t<Args>>...> values;
  std::optional<Failure> failure;
  const bool decoded = ([&] {
    auto value = read_arg<std::decay_t<Args>>(name, keys[I], args);
    if (!value) {
      failure = value.failure();
      return false;
    }
    std::get<I>(values).emplace(std::move(*value));
    return true;
  }() && ...);
  if (!decoded) return *failure;
  if constexpr (kTakesState) {
    if (state == nullptr) return fail("state not managed");
    return body(*state, std::move(*std::get<I>(values))...);
  } else {
    (void)state;  // a body that needs no state runs without it
    return body(std::move(*std::get<I>(values))...);
  }
}

template <class Body, std::size_t N, class... Args>
CommandRow make_row(std::string_view name, const std::array<const char*, N>& keys, Body body, std::tuple<Args...>*) {
  static_assert(sizeof...(Args) == N, "a command row names one key per argument of its body");
  static_assert((BodyArg<std::decay_t<Args>> && ...), "a command body takes only argument types the table decodes");
  return CommandRow{name, std::vector<const char*>(keys.begin(), keys.end()),
                    [name, keys, body](AppState* state, Result<ArgsObject>& args) -> Result<std::string> {
                      auto answer = decode_and_run<Body, Args...>(body, name, keys, state, args,
                                                                  std::index_sequence_for<Args...>{});
                      if (!answer) return answer.failure();
                      if constexpr (std::is_same_v<decltype(answer), TextAnswer>) {
                        return std::move(answer->json);
                      } else {
                        static_assert(std::is_same_v<decltype(answer), CommandAnswer>,
                                      "a command body answers with CommandAnswer or TextAnswer");
                        // Texts from files or the database may hold bytes that are not UTF-8.
                        return answer->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
                      }
                    }};
}

}  // namespace command_row_detail

// command("order_exists", {"orderNo"}, [](AppState& s, std::string order_no) -> CommandAnswer {...})
template <class Body, std::size_t N>
CommandRow command(std::string_view name, const char* const (&keys)[N], Body body) {
  using Args = typename command_row_detail::Split<typename command_row_detail::Signature<Body>::Params>::Args;
  std::array<const char*, N> key_array{};
  for (std::size_t i = 0; i < N; ++i) key_array[i] = keys[i];
  return command_row_detail::make_row(name, key_array, body, static_cast<Args*>(nullptr));
}

// A command without arguments.
template <class Body>
CommandRow command(std::string_view name, Body body) {
  using Args = typename command_row_detail::Split<typename command_row_detail::Signature<Body>::Params>::Args;
  return command_row_detail::make_row(name, std::array<const char*, 0>{}, body, static_cast<Args*>(nullptr));
}

}  // namespace velkor
