/*
 * Declares a second set of transcript functions, from decoding one text and naming one author up
 * to writing a whole text or HTML transcript, in a namespace of their own so that a test can link
 * them beside qm's functions and compare the results.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "conversations/attachments.hpp"
#include "conversations/directory.hpp"
#include "conversations/history.hpp"
#include "core/error.hpp"
#include "slack/records.hpp"
#include "transcript/text.hpp"

// The earlier transcript writers, each as qm's own function of the same name did it.
namespace qm::oracle {

std::string decodeText(NameLookup& names, std::string_view text);
// The empty optional is how a caller learns that the text gave no time, so check it before using
// the value.
std::optional<std::int64_t> slackTime(std::string_view ts);
std::string authorOf(NameLookup& names, const slack::MessageRecord& message);
std::string renderMessage(NameLookup& names, std::string_view prefix,
                          const slack::MessageRecord& message);
std::string htmlEscape(std::string_view text);
[[nodiscard]] Result<void> writeText(NameLookup& names, const std::filesystem::path& path,
                                     const History& history, const convInfo& conv);
[[nodiscard]] Result<void> writeHTML(NameLookup& names, const std::filesystem::path& path,
                                     const History& history, const convInfo& conv,
                                     const DownloadedFiles& files);

} // namespace qm::oracle
