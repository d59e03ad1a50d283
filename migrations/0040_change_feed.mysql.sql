-- The change feed through which the processes of one site learn of each other's commits.
CREATE TABLE IF NOT EXISTS `__PREFIX__change_feed` (
  `seq` BIGINT NOT NULL,
  `origin` VARCHAR(32) NOT NULL DEFAULT '',
  `changes` TEXT NULL,
  `created_at` BIGINT NOT NULL DEFAULT 0,
  PRIMARY KEY (`seq`),
  KEY `idx_created` (`created_at`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE IF NOT EXISTS `__PREFIX__change_feed_head` (
  `id` TINYINT NOT NULL,
  `seq` BIGINT NOT NULL DEFAULT 0,
  PRIMARY KEY (`id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

INSERT IGNORE INTO `__PREFIX__change_feed_head` (`id`, `seq`) VALUES (1, 0);
