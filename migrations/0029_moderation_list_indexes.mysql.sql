-- The comment, report and order moderation lists filter by status and show the newest id first.
ALTER TABLE `__PREFIX__item_comments` ADD KEY `idx_status_id` (`status`, `id`);
ALTER TABLE `__PREFIX__item_reports` ADD KEY `idx_status_id` (`status`, `id`);
ALTER TABLE `__PREFIX__orders` ADD KEY `idx_status_id` (`status`, `id`);
