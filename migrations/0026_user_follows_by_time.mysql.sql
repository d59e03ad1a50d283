-- The followed-members page lists a member's follows newest first.
ALTER TABLE `__PREFIX__user_follows` ADD KEY `idx_follower_created` (`follower_id`, `created_at`);
