-- The article audit lists every status newest first; the article comment moderation filters by
-- status and shows the newest id first.
ALTER TABLE `__PREFIX__articles` ADD KEY `idx_created` (`created_at`);
ALTER TABLE `__PREFIX__article_comments` ADD KEY `idx_status_id` (`status`, `id`);
