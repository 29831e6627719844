// The Korvane Cloud account commands the front end calls: one-time codes, registration and key
// set-up, sign-in, the account's status with its vault, sign-out and device sessions, the
// recovery key, password reset, the vault's members, invitations and key grants, feedback,
// deleting and exporting the account, the account portal and the update check.
#pragma once

#include <memory>
#include <vector>

#include "cloud/commands/frame.hpp"
#include "commands/command.hpp"

namespace korvane::cloud {

std::vector<Command> cloud_account_commands(std::shared_ptr<const CloudEnv> env);

// The command bodies, one per file, each over its own arguments.
Command cloud_login_command(std::shared_ptr<const CloudEnv> env);
Command cloud_status_command(std::shared_ptr<const CloudEnv> env);
std::vector<Command> otp_commands(std::shared_ptr<const CloudEnv> env);
std::vector<Command> registration_commands(std::shared_ptr<const CloudEnv> env);
std::vector<Command> device_session_commands(std::shared_ptr<const CloudEnv> env);
std::vector<Command> recovery_key_commands(std::shared_ptr<const CloudEnv> env);
Command cloud_reset_password_command(std::shared_ptr<const CloudEnv> env);
std::vector<Command> member_commands(std::shared_ptr<const CloudEnv> env);
std::vector<Command> invitation_commands(std::shared_ptr<const CloudEnv> env);
Command cloud_approve_grant_command(std::shared_ptr<const CloudEnv> env);
Command feedback_submit_command(std::shared_ptr<const CloudEnv> env);
// Account deletion, the account export, the portal hand-off and the update check.
std::vector<Command> account_action_commands(std::shared_ptr<const CloudEnv> env);

}  // namespace korvane::cloud
