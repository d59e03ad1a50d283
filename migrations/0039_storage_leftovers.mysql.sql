-- Objects the store failed to delete after their rows were deleted, until a sweep deletes them.
CREATE TABLE IF NOT EXISTS `__PREFIX__storage_leftovers` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `bucket` VARCHAR(255) NOT NULL DEFAULT '',
  `object_key` VARCHAR(1024) NOT NULL DEFAULT '',
  `attempts` INT NOT NULL DEFAULT 0,
  `last_error` TEXT NULL,
  `created_at` BIGINT NOT NULL DEFAULT 0,
  `updated_at` BIGINT NOT NULL DEFAULT 0,
  PRIMARY KEY (`id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;
