-- Mails waiting to be sent, shared by the processes of the site; times are Unix milliseconds. A
-- process claims a mail by writing its token and moving next_attempt_at to the end of the claim.
CREATE TABLE IF NOT EXISTS `__PREFIX__mail_outbox` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `to_email` VARCHAR(255) NOT NULL DEFAULT '',
  `subject` TEXT NULL,
  `html` MEDIUMTEXT NULL,
  `mail_type` VARCHAR(32) NOT NULL DEFAULT '',
  `related_id` BIGINT NOT NULL DEFAULT 0,
  `queued_at` BIGINT NOT NULL DEFAULT 0,
  `attempts` INT NOT NULL DEFAULT 0,
  `next_attempt_at` BIGINT NOT NULL DEFAULT 0,
  `claimed_by` VARCHAR(96) NOT NULL DEFAULT '',
  PRIMARY KEY (`id`),
  KEY `idx_mail_outbox_due` (`next_attempt_at`, `id`),
  KEY `idx_mail_outbox_claim` (`claimed_by`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;
