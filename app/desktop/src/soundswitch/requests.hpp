#pragma once
// The send commands' records read from the call's JSON: the looks of a look
// send and the autoloops of an autoloop send. Each record is an object by key
// (unknown keys ignored) or an array of its values in declared order (trailing
// optional values may be left off). The error is the text that follows the
// bridge's "invalid args `{}` for command `{}`: ".
#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "lumiko/soundswitch_send/request.hpp"

namespace lumiko {

[[nodiscard]] std::expected<soundswitch::Guid, std::string> read_guid_text(const nlohmann::json& value);
[[nodiscard]] std::expected<std::vector<soundswitch::LookToSend>, std::string> read_looks(const nlohmann::json& value);
[[nodiscard]] std::expected<std::vector<soundswitch::AutoloopToSend>, std::string> read_autoloops(
    const nlohmann::json& value);

}  // namespace lumiko
