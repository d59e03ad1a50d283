-- Rate windows and runs of failed password checks, kept where every process of the site counts
-- in them. Times are Unix milliseconds.
CREATE TABLE IF NOT EXISTS `__PREFIX__rate_windows` (
  `window_name` VARCHAR(32) NOT NULL,
  `caller` VARBINARY(96) NOT NULL,
  `first_free_at` BIGINT NOT NULL DEFAULT 0,
  `second_free_at` BIGINT NOT NULL DEFAULT 0,
  `whole_at` BIGINT NOT NULL DEFAULT 0,
  PRIMARY KEY (`window_name`, `caller`),
  KEY `idx_rate_windows_whole` (`whole_at`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE IF NOT EXISTS `__PREFIX__password_failures` (
  `run_key` VARBINARY(191) NOT NULL,
  `failures` INT NOT NULL DEFAULT 0,
  `run_ends_at` BIGINT NOT NULL DEFAULT 0,
  `blocked_until` BIGINT NOT NULL DEFAULT 0,
  PRIMARY KEY (`run_key`),
  KEY `idx_password_failures_ends` (`run_ends_at`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;
