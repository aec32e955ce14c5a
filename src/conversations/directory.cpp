#include "conversations/directory.hpp"

// Placeholder until the conversation directory lands.
namespace qm {

Result<std::vector<convInfo>> fetchConversations(Context&, slack::Client&) { return qm::fail("not implemented yet"); }
Result<void> listConversations(Context&, slack::Client&) { return qm::fail("not implemented yet"); }
std::string dirName(const convInfo& conv) { return conv.Type + "-" + conv.Name + "-" + conv.ID; }
std::string userCache::name(Context&, const std::string& id) { return id; }
void userCache::load(const std::filesystem::path&) {}
void userCache::save(const std::filesystem::path&) const {}

} // namespace qm
