-- The back-office home page counts enabled accounts.
ALTER TABLE `__PREFIX__users` ADD KEY `idx_status` (`status`);
