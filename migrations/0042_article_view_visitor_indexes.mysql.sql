-- Views are written in batches, and a batch asks the log which of its visitors were counted within
-- the window: a member by id, a guest by address or key, each on an index of its own.
ALTER TABLE `__PREFIX__article_view_logs` ADD KEY `idx_article_user_created` (`article_id`, `user_id`, `created_at`);
ALTER TABLE `__PREFIX__article_view_logs` ADD KEY `idx_article_ip_created` (`article_id`, `ip`, `created_at`);
ALTER TABLE `__PREFIX__article_view_logs` ADD KEY `idx_article_key_created` (`article_id`, `anon_key`, `created_at`);
