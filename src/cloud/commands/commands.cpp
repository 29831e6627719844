/*
 * Gathers the account commands into one list, in a fixed order, by handing the same shared
 * environment to the builder of each command or group.
 */
#include "cloud/commands/commands.hpp"

namespace korvane::cloud {

std::vector<Command> cloud_account_commands(std::shared_ptr<const CloudEnv> env) {
    std::vector<Command> out;
    // Takes each group by value, so its commands can be moved into `out` instead of copied.
    auto append = [&out](std::vector<Command> more) {
        for (auto& c : more) out.push_back(std::move(c));
    };
    out.push_back(cloud_login_command(env));
    out.push_back(cloud_status_command(env));
    append(otp_commands(env));
    append(registration_commands(env));
    append(device_session_commands(env));
    append(recovery_key_commands(env));
    out.push_back(cloud_reset_password_command(env));
    append(member_commands(env));
    append(invitation_commands(env));
    out.push_back(cloud_approve_grant_command(env));
    out.push_back(feedback_submit_command(env));
    append(account_action_commands(env));
    return out;
}

}  // namespace korvane::cloud
