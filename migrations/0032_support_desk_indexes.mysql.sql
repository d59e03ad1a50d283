-- The staff desk's counters and list: unread member replies across all tickets, and tickets by
-- priority then age.
ALTER TABLE `__PREFIX__ticket_replies` ADD KEY `idx_admin_read_ticket` (`is_admin`, `is_read`, `ticket_id`);
ALTER TABLE `__PREFIX__tickets` ADD KEY `idx_priority_created` (`priority`, `created_at`);
