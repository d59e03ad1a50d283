-- Vantrel schema: the newest state of every table, read by the install wizard.
--
-- Must always equal the state after the newest file in migrations/: a fresh
-- install stamps every migration as applied without running it.
--
-- Authoring rules (the wizard's importer is not the mysql client):
--   * comments only on lines of their own; "#" is no comment here;
--   * string literals on one line, no runs of spaces, no trailing backslash;
--   * statements run grouped: CREATE TABLE, CREATE INDEX, others, INSERT;
--   * no triggers, procedures or DELIMITER.
-- Times are Unix seconds in integer columns. No foreign keys: dependent rows
-- are removed by the application in a fixed order.

SET NAMES utf8mb4;

-- ---------------------------------------------------------------------------
-- Core
-- ---------------------------------------------------------------------------

CREATE TABLE `vt_schema_migrations` (
  `version` INT(10) UNSIGNED NOT NULL,
  `name` VARCHAR(128) NOT NULL DEFAULT '',
  `applied_at` INT(10) UNSIGNED NOT NULL DEFAULT 0,
  PRIMARY KEY (`version`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- What each process of the site committed, read by the others (the change feed): one row
-- per publication, numbered through the single head row, which every publication locks, and
-- naming the last change of its process it holds (origin_seq), as writers' marks name them, and
-- when the first of its changes was committed (committed_ms, Unix milliseconds), from which the
-- readers measure their lag.
CREATE TABLE `vt_change_feed` (
  `seq` BIGINT NOT NULL,
  `origin` VARCHAR(32) NOT NULL DEFAULT '',
  `origin_seq` BIGINT NOT NULL DEFAULT 0,
  `changes` TEXT NULL,
  `committed_ms` BIGINT NOT NULL DEFAULT 0,
  `created_at` BIGINT NOT NULL DEFAULT 0,
  PRIMARY KEY (`seq`),
  KEY `idx_created` (`created_at`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE `vt_change_feed_head` (
  `id` TINYINT NOT NULL,
  `seq` BIGINT NOT NULL DEFAULT 0,
  PRIMARY KEY (`id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- How often each caller used each rate window, shared by the processes of the site: per window
-- and caller, the time (Unix milliseconds) from which each of the window's two limits allows one
-- more use; a row whose times have passed is whole again, and a sweep removes it.
CREATE TABLE `vt_rate_windows` (
  `window_name` VARCHAR(32) NOT NULL,
  `caller` VARBINARY(96) NOT NULL,
  `first_free_at` BIGINT NOT NULL DEFAULT 0,
  `second_free_at` BIGINT NOT NULL DEFAULT 0,
  `whole_at` BIGINT NOT NULL DEFAULT 0,
  PRIMARY KEY (`window_name`, `caller`),
  KEY `idx_rate_windows_whole` (`whole_at`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- Runs of failed password checks by account, address and account at an address, shared by the
-- processes of the site (times in Unix milliseconds); a sweep removes runs that ended.
CREATE TABLE `vt_password_failures` (
  `run_key` VARBINARY(191) NOT NULL,
  `failures` INT NOT NULL DEFAULT 0,
  `run_ends_at` BIGINT NOT NULL DEFAULT 0,
  `blocked_until` BIGINT NOT NULL DEFAULT 0,
  PRIMARY KEY (`run_key`),
  KEY `idx_password_failures_ends` (`run_ends_at`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- Mails waiting to be sent, shared by the processes of the site (times in Unix milliseconds): a
-- process claims a mail by writing its token and moving next_attempt_at to the end of the claim,
-- so that the mail of a process that died is due again once the claim is over. size_bytes and
-- guards_account decide what is given up to keep the outbox within its bounds.
CREATE TABLE `vt_mail_outbox` (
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
  `guards_account` TINYINT NOT NULL DEFAULT 0,
  `size_bytes` BIGINT NOT NULL DEFAULT 0,
  PRIMARY KEY (`id`),
  KEY `idx_mail_outbox_due` (`next_attempt_at`, `id`),
  KEY `idx_mail_outbox_claim` (`claimed_by`),
  KEY `idx_mail_outbox_room` (`guards_account`, `size_bytes`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE `vt_announcements` (
  `id` BIGINT(20) NOT NULL AUTO_INCREMENT,
  `show_in_nav` TINYINT(1) NOT NULL DEFAULT 0,
  `nav_text_color` VARCHAR(32) NOT NULL DEFAULT '',
  `sort_order` INT(11) NOT NULL DEFAULT 0,
  `status` INT(11) NOT NULL DEFAULT 0,
  `title` VARCHAR(255) NOT NULL DEFAULT '',
  `body` MEDIUMTEXT NULL,
  `published_at` INT(11) NOT NULL DEFAULT 0,
  `created_at` INT(11) NOT NULL DEFAULT 0,
  `updated_at` INT(11) NOT NULL DEFAULT 0,
  `created_by` BIGINT(20) NOT NULL DEFAULT 0,
  PRIMARY KEY (`id`),
  KEY `idx_vt_announce_nav` (`show_in_nav`, `status`, `sort_order`),
  KEY `idx_vt_announce_pub` (`status`, `published_at`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- Both upsert forms rely on uk_config_key.
CREATE TABLE `vt_config` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `config_key` VARCHAR(128) NOT NULL,
  `config_value` TEXT NULL,
  `config_type` VARCHAR(16) NOT NULL DEFAULT 'string',
  `description` VARCHAR(255) NULL DEFAULT NULL,
  `updated_at` BIGINT NOT NULL DEFAULT 0,
  PRIMARY KEY (`id`),
  UNIQUE KEY `uk_config_key` (`config_key`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- ---------------------------------------------------------------------------
-- Accounts, groups, permissions
-- ---------------------------------------------------------------------------

-- login_token holds the hex SHA-256 of the session token, never the token.
-- email is not unique: provider sign-ins may repeat an address.
CREATE TABLE `vt_users` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `group_id` BIGINT NOT NULL DEFAULT 0,
  `username` VARCHAR(64) NOT NULL,
  `email` VARCHAR(255) NULL DEFAULT NULL,
  `nickname` VARCHAR(64) NOT NULL DEFAULT '',
  `password` VARCHAR(255) NOT NULL DEFAULT '',
  `role` TINYINT NOT NULL DEFAULT 0,
  `status` TINYINT NOT NULL DEFAULT 1,
  `reg_ip` VARCHAR(64) NULL DEFAULT NULL,
  `reg_time` BIGINT NOT NULL DEFAULT 0,
  `last_ip` VARCHAR(64) NULL DEFAULT NULL,
  `last_time` BIGINT NOT NULL DEFAULT 0,
  `login_token` CHAR(64) NULL DEFAULT NULL,
  `token_expire_at` BIGINT NULL DEFAULT NULL,
  `profile_identity_changed_at` BIGINT NULL DEFAULT NULL,
  `created_at` BIGINT NOT NULL DEFAULT 0,
  `updated_at` BIGINT NOT NULL DEFAULT 0,
  PRIMARY KEY (`id`),
  UNIQUE KEY `uk_username` (`username`),
  KEY `idx_email` (`email`),
  KEY `idx_group` (`group_id`),
  KEY `idx_role` (`role`),
  KEY `idx_reg_time` (`reg_time`),
  KEY `idx_status` (`status`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- Account creation through a provider relies on uk_provider_subject.
CREATE TABLE `vt_oauth_identities` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `provider` VARCHAR(64) NOT NULL,
  `subject` VARCHAR(191) NOT NULL,
  `user_id` BIGINT NOT NULL,
  `created_at` BIGINT NOT NULL DEFAULT 0,
  PRIMARY KEY (`id`),
  UNIQUE KEY `uk_provider_subject` (`provider`, `subject`),
  KEY `idx_user_provider` (`user_id`, `provider`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- Groups 1 (administrators) and 2 (members) are fixed and seeded below.
CREATE TABLE `vt_groups` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `slug` VARCHAR(32) NOT NULL,
  `name` VARCHAR(64) NOT NULL DEFAULT '',
  `description` VARCHAR(255) NOT NULL DEFAULT '',
  `categories_scope_mode` TINYINT NOT NULL DEFAULT 1,
  `status` TINYINT NOT NULL DEFAULT 1,
  `sort_order` INT NOT NULL DEFAULT 0,
  `created_at` BIGINT NOT NULL DEFAULT 0,
  `updated_at` BIGINT NOT NULL DEFAULT 0,
  PRIMARY KEY (`id`),
  UNIQUE KEY `uk_slug` (`slug`),
  KEY `idx_sort` (`sort_order`, `id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- Nothing in the application inserts permissions: the rows are seeded below.
CREATE TABLE `vt_permissions` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `slug` VARCHAR(64) NOT NULL,
  `name` VARCHAR(64) NOT NULL DEFAULT '',
  PRIMARY KEY (`id`),
  UNIQUE KEY `uk_slug` (`slug`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE `vt_group_permissions` (
  `group_id` BIGINT NOT NULL,
  `permission_id` BIGINT NOT NULL,
  PRIMARY KEY (`group_id`, `permission_id`),
  KEY `idx_permission` (`permission_id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE `vt_group_category_acl` (
  `group_id` BIGINT NOT NULL,
  `category_id` BIGINT NOT NULL,
  `allow_submit` TINYINT NOT NULL DEFAULT 0,
  PRIMARY KEY (`group_id`, `category_id`),
  KEY `idx_category` (`category_id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- ---------------------------------------------------------------------------
-- Items and files
-- ---------------------------------------------------------------------------

-- Several pages hand SELECT * of this table to templates: no private columns.
-- The status keys serve the public lists: newest first per type or language, and
-- the download rankings (ties newest first).
CREATE TABLE `vt_items` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `user_id` BIGINT NOT NULL,
  `item_type` INT NOT NULL DEFAULT 1,
  `code_kind` INT NULL DEFAULT NULL,
  `title` VARCHAR(255) NOT NULL DEFAULT '',
  `version` VARCHAR(64) NOT NULL DEFAULT '',
  `author` VARCHAR(128) NULL DEFAULT NULL,
  `main_lang_id` BIGINT NOT NULL DEFAULT 0,
  `license_type` INT NOT NULL DEFAULT 0,
  `ui_lang` INT NOT NULL DEFAULT 0,
  `code_difficulty` INT NOT NULL DEFAULT 3,
  `os_id` BIGINT NULL DEFAULT NULL,
  `intro` TEXT NULL,
  `detail_html` MEDIUMTEXT NULL,
  `release_log` MEDIUMTEXT NULL,
  `download_url` TEXT NULL,
  `related_url` VARCHAR(512) NOT NULL DEFAULT '',
  `demo_url` VARCHAR(512) NOT NULL DEFAULT '',
  `opensource_license` TEXT NULL,
  `agree_terms` TINYINT NOT NULL DEFAULT 1,
  `video_file_id` BIGINT NULL DEFAULT NULL,
  `archive_file_id` BIGINT NULL DEFAULT NULL,
  `cover_file_id` BIGINT NULL DEFAULT NULL,
  `access_mode` INT NOT NULL DEFAULT 0,
  `price_cents` BIGINT NOT NULL DEFAULT 0,
  `price_currency` CHAR(3) NOT NULL DEFAULT 'CNY',
  `like_count` BIGINT NOT NULL DEFAULT 0,
  `dislike_count` BIGINT NOT NULL DEFAULT 0,
  `download_count` BIGINT NOT NULL DEFAULT 0,
  `status` INT NOT NULL DEFAULT 1,
  `is_recommend` TINYINT NOT NULL DEFAULT 0,
  `published_at` BIGINT NOT NULL DEFAULT 0,
  `audited_by` BIGINT NULL DEFAULT NULL,
  `audited_at` BIGINT NOT NULL DEFAULT 0,
  `reject_reason` TEXT NULL,
  `created_at` BIGINT NOT NULL DEFAULT 0,
  `updated_at` BIGINT NOT NULL DEFAULT 0,
  `replaces_item_id` BIGINT NULL DEFAULT NULL,
  PRIMARY KEY (`id`),
  KEY `idx_status_pub` (`status`, `published_at`),
  KEY `idx_status_rec_pub` (`status`, `is_recommend`, `published_at`),
  KEY `idx_status_type_dl` (`status`, `item_type`, `download_count`, `published_at`),
  KEY `idx_status_type_pub` (`status`, `item_type`, `published_at`),
  KEY `idx_status_lang_pub` (`status`, `main_lang_id`, `published_at`),
  KEY `idx_status_dl` (`status`, `download_count`, `published_at`),
  KEY `idx_status_lang_dl` (`status`, `main_lang_id`, `download_count`, `published_at`),
  KEY `idx_status_created` (`status`, `created_at`),
  KEY `idx_status_updated` (`status`, `updated_at`),
  KEY `idx_user_updated` (`user_id`, `updated_at`),
  KEY `idx_created` (`created_at`),
  KEY `idx_main_lang` (`main_lang_id`),
  KEY `idx_os` (`os_id`),
  KEY `idx_replaces` (`replaces_item_id`),
  KEY `idx_archive_file` (`archive_file_id`),
  KEY `idx_cover_file` (`cover_file_id`),
  KEY `idx_video_file` (`video_file_id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- index_status must stay NOT NULL: the start-up sweep matches index_status = ''.
CREATE TABLE `vt_item_files` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `item_id` BIGINT NULL DEFAULT NULL,
  `article_id` BIGINT NULL DEFAULT NULL,
  `user_id` BIGINT NOT NULL,
  `kind` VARCHAR(32) NOT NULL DEFAULT '',
  `storage` VARCHAR(16) NOT NULL DEFAULT 'r2',
  `bucket` VARCHAR(255) NOT NULL DEFAULT '',
  `object_key` VARCHAR(1024) NOT NULL DEFAULT '',
  `original_filename` VARCHAR(255) NOT NULL DEFAULT '',
  `etag` VARCHAR(255) NULL DEFAULT NULL,
  `size_bytes` BIGINT NOT NULL DEFAULT 0,
  `content_type` VARCHAR(255) NOT NULL DEFAULT '',
  `status` VARCHAR(16) NOT NULL DEFAULT 'pending',
  `created_at` BIGINT NOT NULL DEFAULT 0,
  `completed_at` BIGINT NOT NULL DEFAULT 0,
  `is_article_download` TINYINT NOT NULL DEFAULT 0,
  `index_status` VARCHAR(16) NOT NULL DEFAULT '',
  `index_error` VARCHAR(512) NULL DEFAULT NULL,
  `index_source_etag` VARCHAR(255) NULL DEFAULT NULL,
  `indexed_at` BIGINT NOT NULL DEFAULT 0,
  PRIMARY KEY (`id`),
  KEY `idx_item` (`item_id`),
  KEY `idx_article` (`article_id`),
  KEY `idx_user_storage_kind` (`user_id`, `storage`, `kind`),
  KEY `idx_sweep` (`kind`, `status`, `index_status`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- Objects the store failed to delete after their rows were deleted, until a sweep deletes them.
CREATE TABLE `vt_storage_leftovers` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `bucket` VARCHAR(255) NOT NULL DEFAULT '',
  `object_key` VARCHAR(1024) NOT NULL DEFAULT '',
  `attempts` INT NOT NULL DEFAULT 0,
  `last_error` TEXT NULL,
  `created_at` BIGINT NOT NULL DEFAULT 0,
  `updated_at` BIGINT NOT NULL DEFAULT 0,
  PRIMARY KEY (`id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE `vt_item_archive_entries` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `file_id` BIGINT NOT NULL,
  `item_id` BIGINT NULL DEFAULT NULL,
  `rel_path` TEXT NOT NULL,
  `is_dir` TINYINT NOT NULL DEFAULT 0,
  `size_bytes` BIGINT NOT NULL DEFAULT 0,
  `compressed_size` BIGINT NOT NULL DEFAULT 0,
  `sort_order` INT NOT NULL DEFAULT 0,
  `created_at` BIGINT NOT NULL DEFAULT 0,
  PRIMARY KEY (`id`),
  KEY `idx_file_sort` (`file_id`, `sort_order`),
  KEY `idx_item` (`item_id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE `vt_item_screenshots` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `item_id` BIGINT NOT NULL,
  `file_id` BIGINT NOT NULL,
  `sort_order` INT NOT NULL DEFAULT 0,
  `created_at` BIGINT NOT NULL DEFAULT 0,
  PRIMARY KEY (`id`),
  KEY `idx_item_sort` (`item_id`, `sort_order`),
  KEY `idx_file` (`file_id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE `vt_item_download_rows` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `item_id` BIGINT NOT NULL,
  `sort_order` INT NOT NULL DEFAULT 0,
  `file_id` BIGINT NULL DEFAULT NULL,
  `mirror_url` VARCHAR(512) NULL DEFAULT NULL,
  `button_label` VARCHAR(128) NOT NULL DEFAULT '',
  PRIMARY KEY (`id`),
  KEY `idx_item_sort` (`item_id`, `sort_order`, `id`),
  KEY `idx_file` (`file_id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- No unique key on the pair: a submitted form may repeat an id and both rows stay.
CREATE TABLE `vt_item_categories` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `item_id` BIGINT NOT NULL,
  `category_id` BIGINT NOT NULL,
  PRIMARY KEY (`id`),
  KEY `idx_item` (`item_id`),
  KEY `idx_category` (`category_id`),
  KEY `idx_item_category` (`item_id`, `category_id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE `vt_item_databases` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `item_id` BIGINT NOT NULL,
  `database_id` BIGINT NOT NULL,
  PRIMARY KEY (`id`),
  KEY `idx_item` (`item_id`),
  KEY `idx_database` (`database_id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- ---------------------------------------------------------------------------
-- Tags
-- ---------------------------------------------------------------------------

-- Per-item tag texts, still written on every item save and read by the tag cloud;
-- idx_item_key covers the tag columns of the list cards and the tag cloud; idx_key the items of
-- a tag filter and the tag's display text.
CREATE TABLE `vt_item_tags` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `item_id` BIGINT NOT NULL,
  `tag` VARCHAR(64) NOT NULL DEFAULT '',
  `tag_key` VARCHAR(64) NOT NULL DEFAULT '',
  PRIMARY KEY (`id`),
  KEY `idx_item_key` (`item_id`, `tag_key`, `tag`),
  KEY `idx_key` (`tag_key`, `tag`, `item_id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE `vt_tags` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `name` VARCHAR(64) NOT NULL DEFAULT '',
  `tag_key` VARCHAR(191) NOT NULL,
  `status` TINYINT NOT NULL DEFAULT 2,
  `sort_order` INT NOT NULL DEFAULT 0,
  `item_count` INT NOT NULL DEFAULT 0,
  `article_count` INT NOT NULL DEFAULT 0,
  `created_at` BIGINT NOT NULL DEFAULT 0,
  PRIMARY KEY (`id`),
  UNIQUE KEY `uk_tag_key` (`tag_key`),
  KEY `idx_status_sort` (`status`, `sort_order`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE `vt_item_tag_rel` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `item_id` BIGINT NOT NULL,
  `tag_id` BIGINT NOT NULL,
  `tag` VARCHAR(64) NULL DEFAULT NULL,
  PRIMARY KEY (`id`),
  UNIQUE KEY `uk_item_tag` (`item_id`, `tag_id`),
  KEY `idx_tag` (`tag_id`, `item_id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE `vt_article_tag_rel` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `article_id` BIGINT NOT NULL,
  `tag_id` BIGINT NOT NULL,
  PRIMARY KEY (`id`),
  UNIQUE KEY `uk_article_tag` (`article_id`, `tag_id`),
  KEY `idx_tag` (`tag_id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- ---------------------------------------------------------------------------
-- Dictionaries
-- ---------------------------------------------------------------------------

CREATE TABLE `vt_dict_categories` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `slug` VARCHAR(64) NOT NULL,
  `parent_id` BIGINT NOT NULL DEFAULT 0,
  `name_zh` VARCHAR(128) NOT NULL DEFAULT '',
  `name_en` VARCHAR(128) NOT NULL DEFAULT '',
  `sort_order` INT NOT NULL DEFAULT 0,
  `status` TINYINT NOT NULL DEFAULT 1,
  `created_at` BIGINT NOT NULL DEFAULT 0,
  PRIMARY KEY (`id`),
  UNIQUE KEY `uk_slug` (`slug`),
  KEY `idx_parent` (`parent_id`),
  KEY `idx_status_sort` (`status`, `sort_order`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE `vt_dict_code_langs` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `slug` VARCHAR(32) NOT NULL,
  `name_zh` VARCHAR(128) NOT NULL DEFAULT '',
  `name_en` VARCHAR(128) NOT NULL DEFAULT '',
  `sort_order` INT NOT NULL DEFAULT 0,
  `status` TINYINT NOT NULL DEFAULT 1,
  PRIMARY KEY (`id`),
  UNIQUE KEY `uk_slug` (`slug`),
  KEY `idx_status_sort` (`status`, `sort_order`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE `vt_dict_databases` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `slug` VARCHAR(32) NOT NULL,
  `name_zh` VARCHAR(128) NOT NULL DEFAULT '',
  `sort_order` INT NOT NULL DEFAULT 0,
  `status` TINYINT NOT NULL DEFAULT 1,
  PRIMARY KEY (`id`),
  UNIQUE KEY `uk_slug` (`slug`),
  KEY `idx_status_sort` (`status`, `sort_order`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE `vt_dict_os` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `slug` VARCHAR(32) NOT NULL,
  `name_zh` VARCHAR(128) NOT NULL DEFAULT '',
  `name_en` VARCHAR(128) NOT NULL DEFAULT '',
  `sort_order` INT NOT NULL DEFAULT 0,
  `status` TINYINT NOT NULL DEFAULT 1,
  PRIMARY KEY (`id`),
  UNIQUE KEY `uk_slug` (`slug`),
  KEY `idx_status_sort` (`status`, `sort_order`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- ---------------------------------------------------------------------------
-- Comments, reports, favourites, downloads, orders
-- ---------------------------------------------------------------------------

-- behavior_score is signed on purpose: votes may drive it below zero.
CREATE TABLE `vt_item_comments` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `item_id` BIGINT NOT NULL,
  `user_id` BIGINT NOT NULL,
  `content` TEXT NULL,
  `status` TINYINT NOT NULL DEFAULT 1,
  `is_spam_flag` TINYINT NOT NULL DEFAULT 0,
  `behavior_score` INT NOT NULL DEFAULT 0,
  `created_at` BIGINT NOT NULL DEFAULT 0,
  `updated_at` BIGINT NOT NULL DEFAULT 0,
  PRIMARY KEY (`id`),
  KEY `idx_item_status_created` (`item_id`, `status`, `created_at`),
  KEY `idx_user_created` (`user_id`, `created_at`),
  KEY `idx_status_created` (`status`, `created_at`),
  KEY `idx_created` (`created_at`),
  KEY `idx_status_id` (`status`, `id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE `vt_item_reports` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `reporter_id` BIGINT NOT NULL,
  `target_type` TINYINT NOT NULL DEFAULT 1,
  `item_id` BIGINT NOT NULL DEFAULT 0,
  `comment_id` BIGINT NOT NULL DEFAULT 0,
  `reason` VARCHAR(255) NOT NULL DEFAULT '',
  `detail` VARCHAR(1000) NOT NULL DEFAULT '',
  `status` TINYINT NOT NULL DEFAULT 1,
  `action_taken` TEXT NULL,
  `admin_note` VARCHAR(500) NULL DEFAULT NULL,
  `handler_id` BIGINT NOT NULL DEFAULT 0,
  `created_at` BIGINT NOT NULL DEFAULT 0,
  `updated_at` BIGINT NOT NULL DEFAULT 0,
  PRIMARY KEY (`id`),
  KEY `idx_item` (`item_id`),
  KEY `idx_comment` (`comment_id`),
  KEY `idx_status_created` (`status`, `created_at`),
  KEY `idx_status_id` (`status`, `id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE `vt_item_favorites` (
  `user_id` BIGINT NOT NULL,
  `item_id` BIGINT NOT NULL,
  `created_at` BIGINT NOT NULL DEFAULT 0,
  PRIMARY KEY (`user_id`, `item_id`),
  KEY `idx_user_created` (`user_id`, `created_at`),
  KEY `idx_item` (`item_id`),
  KEY `idx_created` (`created_at`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE `vt_download_logs` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `item_id` BIGINT NOT NULL,
  `user_id` BIGINT NULL DEFAULT NULL,
  `ip` VARCHAR(64) NOT NULL DEFAULT '',
  `created_at` BIGINT NOT NULL DEFAULT 0,
  PRIMARY KEY (`id`),
  KEY `idx_item` (`item_id`),
  KEY `idx_user` (`user_id`),
  KEY `idx_created` (`created_at`),
  KEY `idx_item_ip_created` (`item_id`, `ip`, `created_at`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- Orders are entered by hand; the application only reads and updates them.
CREATE TABLE `vt_orders` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `user_id` BIGINT NOT NULL,
  `item_id` BIGINT NOT NULL,
  `status` TINYINT NOT NULL DEFAULT 0,
  `remark` VARCHAR(500) NOT NULL DEFAULT '',
  `created_at` BIGINT NOT NULL DEFAULT 0,
  `updated_at` BIGINT NOT NULL DEFAULT 0,
  PRIMARY KEY (`id`),
  KEY `idx_user_item_status` (`user_id`, `item_id`, `status`),
  KEY `idx_item` (`item_id`),
  KEY `idx_status_id` (`status`, `id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- ---------------------------------------------------------------------------
-- Follows and private messages
-- ---------------------------------------------------------------------------

-- The primary key makes a repeated follow a no-op.
CREATE TABLE `vt_user_follows` (
  `follower_id` BIGINT NOT NULL,
  `followee_id` BIGINT NOT NULL,
  `created_at` BIGINT NOT NULL DEFAULT 0,
  PRIMARY KEY (`follower_id`, `followee_id`),
  KEY `idx_followee` (`followee_id`),
  KEY `idx_follower_created` (`follower_id`, `created_at`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE `vt_user_pm_threads` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `user_small` BIGINT NOT NULL,
  `user_large` BIGINT NOT NULL,
  `last_message_at` BIGINT NOT NULL DEFAULT 0,
  `created_at` BIGINT NOT NULL DEFAULT 0,
  PRIMARY KEY (`id`),
  UNIQUE KEY `uk_pair` (`user_small`, `user_large`),
  KEY `idx_small_last` (`user_small`, `last_message_at`),
  KEY `idx_large_last` (`user_large`, `last_message_at`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE `vt_user_pm_messages` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `thread_id` BIGINT NOT NULL,
  `sender_id` BIGINT NOT NULL,
  `body` TEXT NULL,
  `created_at` BIGINT NOT NULL DEFAULT 0,
  PRIMARY KEY (`id`),
  KEY `idx_thread_id` (`thread_id`, `id`),
  KEY `idx_thread_sender_created` (`thread_id`, `sender_id`, `created_at`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE `vt_user_pm_reads` (
  `thread_id` BIGINT NOT NULL,
  `user_id` BIGINT NOT NULL,
  `last_read_message_id` BIGINT NOT NULL DEFAULT 0,
  PRIMARY KEY (`thread_id`, `user_id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- ---------------------------------------------------------------------------
-- Articles (rows are never deleted; status 9 marks a deleted article)
-- ---------------------------------------------------------------------------

CREATE TABLE `vt_articles` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `user_id` BIGINT NOT NULL,
  `title` VARCHAR(120) NOT NULL DEFAULT '',
  `summary` VARCHAR(500) NOT NULL DEFAULT '',
  `cover_file_id` BIGINT NULL DEFAULT NULL,
  `content_format` SMALLINT NOT NULL DEFAULT 1,
  `content_raw` LONGTEXT NULL,
  `content_html` LONGTEXT NULL,
  `status` SMALLINT NOT NULL DEFAULT 0,
  `is_recommend` TINYINT NOT NULL DEFAULT 0,
  `view_count` INT NOT NULL DEFAULT 0,
  `like_count` INT NOT NULL DEFAULT 0,
  `dislike_count` INT NOT NULL DEFAULT 0,
  `published_at` BIGINT NOT NULL DEFAULT 0,
  `created_at` BIGINT NOT NULL DEFAULT 0,
  `updated_at` BIGINT NOT NULL DEFAULT 0,
  `reject_reason` TEXT NULL,
  `auditor_id` BIGINT NOT NULL DEFAULT 0,
  `audited_at` BIGINT NOT NULL DEFAULT 0,
  PRIMARY KEY (`id`),
  KEY `idx_status_pub` (`status`, `published_at`),
  KEY `idx_status_rec_pub` (`status`, `is_recommend`, `published_at`),
  KEY `idx_status_created` (`status`, `created_at`),
  KEY `idx_user_status` (`user_id`, `status`),
  KEY `idx_created` (`created_at`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE `vt_article_comments` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `article_id` BIGINT NOT NULL,
  `user_id` BIGINT NOT NULL,
  `content` TEXT NULL,
  `status` TINYINT NOT NULL DEFAULT 1,
  `like_count` INT NOT NULL DEFAULT 0,
  `dislike_count` INT NOT NULL DEFAULT 0,
  `behavior_score` INT NOT NULL DEFAULT 0,
  `created_at` BIGINT NOT NULL DEFAULT 0,
  `updated_at` BIGINT NOT NULL DEFAULT 0,
  PRIMARY KEY (`id`),
  KEY `idx_article_status_created` (`article_id`, `status`, `created_at`),
  KEY `idx_user_created` (`user_id`, `created_at`),
  KEY `idx_status_id` (`status`, `id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE `vt_article_favorites` (
  `user_id` BIGINT NOT NULL,
  `article_id` BIGINT NOT NULL,
  `created_at` BIGINT NOT NULL DEFAULT 0,
  PRIMARY KEY (`user_id`, `article_id`),
  KEY `idx_user_created` (`user_id`, `created_at`),
  KEY `idx_article` (`article_id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE `vt_article_view_logs` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `article_id` BIGINT NOT NULL,
  `user_id` BIGINT NULL DEFAULT NULL,
  `ip` VARCHAR(64) NOT NULL DEFAULT '',
  `anon_key` VARCHAR(64) NOT NULL DEFAULT '',
  `created_at` BIGINT NOT NULL DEFAULT 0,
  PRIMARY KEY (`id`),
  KEY `idx_article_created` (`article_id`, `created_at`),
  KEY `idx_article_user_created` (`article_id`, `user_id`, `created_at`),
  KEY `idx_article_ip_created` (`article_id`, `ip`, `created_at`),
  KEY `idx_article_key_created` (`article_id`, `anon_key`, `created_at`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- ---------------------------------------------------------------------------
-- AI providers, translations, embeddings
-- ---------------------------------------------------------------------------

-- Rows are entered by the operator.
CREATE TABLE `vt_ai_llm_providers` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `name` VARCHAR(128) NOT NULL DEFAULT '',
  `base_url` VARCHAR(512) NOT NULL DEFAULT '',
  `api_key` VARCHAR(512) NOT NULL DEFAULT '',
  `chat_model` VARCHAR(128) NOT NULL DEFAULT '',
  `embedding_model` VARCHAR(128) NOT NULL DEFAULT '',
  `extra_headers_json` TEXT NULL,
  `status` TINYINT NOT NULL DEFAULT 1,
  `use_for_chat` TINYINT NULL DEFAULT 1,
  `use_in_random` TINYINT NULL DEFAULT 1,
  `sort_order` INT NOT NULL DEFAULT 0,
  `created_at` BIGINT NOT NULL DEFAULT 0,
  `updated_at` BIGINT NOT NULL DEFAULT 0,
  PRIMARY KEY (`id`),
  KEY `idx_status_sort` (`status`, `sort_order`, `id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- The en row's detail_html is plain model text: never render it as HTML.
CREATE TABLE `vt_item_i18n` (
  `item_id` BIGINT NOT NULL,
  `locale` VARCHAR(16) NOT NULL,
  `title` VARCHAR(512) NOT NULL DEFAULT '',
  `intro` TEXT NULL,
  `detail_html` MEDIUMTEXT NULL,
  `source_hash` CHAR(64) NOT NULL DEFAULT '',
  `updated_at` BIGINT NOT NULL DEFAULT 0,
  PRIMARY KEY (`item_id`, `locale`),
  KEY `idx_locale` (`locale`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE `vt_article_i18n` (
  `article_id` BIGINT NOT NULL,
  `locale` VARCHAR(16) NOT NULL,
  `title` VARCHAR(512) NOT NULL DEFAULT '',
  `summary` TEXT NULL,
  `content_raw` LONGTEXT NULL,
  `content_html` LONGTEXT NULL,
  `source_hash` CHAR(64) NOT NULL DEFAULT '',
  `updated_at` BIGINT NOT NULL DEFAULT 0,
  PRIMARY KEY (`article_id`, `locale`),
  KEY `idx_locale` (`locale`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE `vt_item_embeddings` (
  `item_id` BIGINT NOT NULL,
  `locale` VARCHAR(16) NOT NULL,
  `provider_id` BIGINT NOT NULL DEFAULT 0,
  `model` VARCHAR(128) NOT NULL DEFAULT '',
  `dim` INT NOT NULL DEFAULT 0,
  `vec_json` LONGTEXT NULL,
  `content_hash` CHAR(64) NOT NULL DEFAULT '',
  `active` TINYINT NOT NULL DEFAULT 1,
  `updated_at` BIGINT NOT NULL DEFAULT 0,
  PRIMARY KEY (`item_id`, `locale`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE `vt_article_embeddings` (
  `article_id` BIGINT NOT NULL,
  `locale` VARCHAR(16) NOT NULL,
  `provider_id` BIGINT NOT NULL DEFAULT 0,
  `model` VARCHAR(128) NOT NULL DEFAULT '',
  `dim` INT NOT NULL DEFAULT 0,
  `vec_json` LONGTEXT NULL,
  `content_hash` CHAR(64) NOT NULL DEFAULT '',
  `active` TINYINT NOT NULL DEFAULT 1,
  `updated_at` BIGINT NOT NULL DEFAULT 0,
  PRIMARY KEY (`article_id`, `locale`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- ---------------------------------------------------------------------------
-- Support desk
-- ---------------------------------------------------------------------------

-- Ticket texts reach 20,000 characters, more than TEXT holds in utf8mb4.
CREATE TABLE `vt_tickets` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `ticket_no` VARCHAR(32) NOT NULL,
  `user_id` BIGINT NOT NULL,
  `category` VARCHAR(16) NOT NULL DEFAULT 'other',
  `title` VARCHAR(255) NOT NULL DEFAULT '',
  `content` MEDIUMTEXT NULL,
  `status` TINYINT NOT NULL DEFAULT 1,
  `priority` TINYINT NOT NULL DEFAULT 2,
  `admin_id` BIGINT NOT NULL DEFAULT 0,
  `last_reply_at` BIGINT NOT NULL DEFAULT 0,
  `last_reply_user_id` BIGINT NOT NULL DEFAULT 0,
  `created_at` BIGINT NOT NULL DEFAULT 0,
  `updated_at` BIGINT NOT NULL DEFAULT 0,
  PRIMARY KEY (`id`),
  UNIQUE KEY `uk_ticket_no` (`ticket_no`),
  KEY `idx_user_created` (`user_id`, `created_at`),
  KEY `idx_status_created` (`status`, `created_at`),
  KEY `idx_priority_created` (`priority`, `created_at`),
  KEY `idx_created` (`created_at`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE `vt_ticket_replies` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `ticket_id` BIGINT NOT NULL,
  `user_id` BIGINT NOT NULL,
  `content` MEDIUMTEXT NULL,
  `is_admin` TINYINT NOT NULL DEFAULT 0,
  `is_read` TINYINT NOT NULL DEFAULT 0,
  `read_at` BIGINT NOT NULL DEFAULT 0,
  `created_at` BIGINT NOT NULL DEFAULT 0,
  PRIMARY KEY (`id`),
  KEY `idx_ticket_admin_read` (`ticket_id`, `is_admin`, `is_read`),
  KEY `idx_admin_read_ticket` (`is_admin`, `is_read`, `ticket_id`),
  KEY `idx_created` (`created_at`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE `vt_source_inquiries` (
  `id` BIGINT NOT NULL AUTO_INCREMENT,
  `user_id` BIGINT NOT NULL DEFAULT 0,
  `contact` VARCHAR(200) NOT NULL DEFAULT '',
  `description` TEXT NULL,
  `ip` VARCHAR(45) NOT NULL DEFAULT '',
  `user_agent` VARCHAR(512) NOT NULL DEFAULT '',
  `status` TINYINT NOT NULL DEFAULT 1,
  `created_at` BIGINT NOT NULL DEFAULT 0,
  PRIMARY KEY (`id`),
  KEY `idx_user_created` (`user_id`, `created_at`),
  KEY `idx_ip_created` (`ip`, `created_at`),
  KEY `idx_status_created` (`status`, `created_at`),
  KEY `idx_created` (`created_at`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- ---------------------------------------------------------------------------
-- Votes: one row per voter and target; a duplicate insert is how a repeated
-- vote is detected, so every primary key is (voter, target).
-- Guest voters are identified by the vote cookie value in anon_key.
-- ---------------------------------------------------------------------------

CREATE TABLE `vt_item_likes` (
  `user_id` BIGINT NOT NULL,
  `item_id` BIGINT NOT NULL,
  `created_at` BIGINT NOT NULL DEFAULT 0,
  PRIMARY KEY (`user_id`, `item_id`),
  KEY `idx_item` (`item_id`),
  KEY `idx_created` (`created_at`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE `vt_item_dislikes` (
  `user_id` BIGINT NOT NULL,
  `item_id` BIGINT NOT NULL,
  `created_at` BIGINT NOT NULL DEFAULT 0,
  PRIMARY KEY (`user_id`, `item_id`),
  KEY `idx_item` (`item_id`),
  KEY `idx_created` (`created_at`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE `vt_item_like_guests` (
  `anon_key` VARCHAR(64) NOT NULL,
  `item_id` BIGINT NOT NULL,
  `created_at` BIGINT NOT NULL DEFAULT 0,
  `ip` VARCHAR(64) NOT NULL DEFAULT '',
  PRIMARY KEY (`anon_key`, `item_id`),
  KEY `idx_item` (`item_id`),
  KEY `idx_created` (`created_at`),
  KEY `idx_item_ip` (`item_id`, `ip`, `created_at`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE `vt_item_dislike_guests` (
  `anon_key` VARCHAR(64) NOT NULL,
  `item_id` BIGINT NOT NULL,
  `created_at` BIGINT NOT NULL DEFAULT 0,
  `ip` VARCHAR(64) NOT NULL DEFAULT '',
  PRIMARY KEY (`anon_key`, `item_id`),
  KEY `idx_item` (`item_id`),
  KEY `idx_created` (`created_at`),
  KEY `idx_item_ip` (`item_id`, `ip`, `created_at`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE `vt_comment_likes` (
  `user_id` BIGINT NOT NULL,
  `comment_id` BIGINT NOT NULL,
  `created_at` BIGINT NOT NULL DEFAULT 0,
  PRIMARY KEY (`user_id`, `comment_id`),
  KEY `idx_comment` (`comment_id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE `vt_comment_dislikes` (
  `user_id` BIGINT NOT NULL,
  `comment_id` BIGINT NOT NULL,
  `created_at` BIGINT NOT NULL DEFAULT 0,
  PRIMARY KEY (`user_id`, `comment_id`),
  KEY `idx_comment` (`comment_id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE `vt_comment_like_guests` (
  `anon_key` VARCHAR(64) NOT NULL,
  `comment_id` BIGINT NOT NULL,
  `created_at` BIGINT NOT NULL DEFAULT 0,
  `ip` VARCHAR(64) NOT NULL DEFAULT '',
  PRIMARY KEY (`anon_key`, `comment_id`),
  KEY `idx_comment` (`comment_id`),
  KEY `idx_comment_ip` (`comment_id`, `ip`, `created_at`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE `vt_comment_dislike_guests` (
  `anon_key` VARCHAR(64) NOT NULL,
  `comment_id` BIGINT NOT NULL,
  `created_at` BIGINT NOT NULL DEFAULT 0,
  `ip` VARCHAR(64) NOT NULL DEFAULT '',
  PRIMARY KEY (`anon_key`, `comment_id`),
  KEY `idx_comment` (`comment_id`),
  KEY `idx_comment_ip` (`comment_id`, `ip`, `created_at`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE `vt_article_likes` (
  `user_id` BIGINT NOT NULL,
  `article_id` BIGINT NOT NULL,
  `created_at` BIGINT NOT NULL DEFAULT 0,
  PRIMARY KEY (`user_id`, `article_id`),
  KEY `idx_article` (`article_id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE `vt_article_dislikes` (
  `user_id` BIGINT NOT NULL,
  `article_id` BIGINT NOT NULL,
  `created_at` BIGINT NOT NULL DEFAULT 0,
  PRIMARY KEY (`user_id`, `article_id`),
  KEY `idx_article` (`article_id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE `vt_article_like_guests` (
  `anon_key` VARCHAR(64) NOT NULL,
  `article_id` BIGINT NOT NULL,
  `created_at` BIGINT NOT NULL DEFAULT 0,
  PRIMARY KEY (`anon_key`, `article_id`),
  KEY `idx_article` (`article_id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE `vt_article_dislike_guests` (
  `anon_key` VARCHAR(64) NOT NULL,
  `article_id` BIGINT NOT NULL,
  `created_at` BIGINT NOT NULL DEFAULT 0,
  PRIMARY KEY (`anon_key`, `article_id`),
  KEY `idx_article` (`article_id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE `vt_article_comment_likes` (
  `user_id` BIGINT NOT NULL,
  `comment_id` BIGINT NOT NULL,
  `created_at` BIGINT NOT NULL DEFAULT 0,
  PRIMARY KEY (`user_id`, `comment_id`),
  KEY `idx_comment` (`comment_id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE `vt_article_comment_dislikes` (
  `user_id` BIGINT NOT NULL,
  `comment_id` BIGINT NOT NULL,
  `created_at` BIGINT NOT NULL DEFAULT 0,
  PRIMARY KEY (`user_id`, `comment_id`),
  KEY `idx_comment` (`comment_id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE `vt_article_comment_like_guests` (
  `anon_key` VARCHAR(64) NOT NULL,
  `comment_id` BIGINT NOT NULL,
  `created_at` BIGINT NOT NULL DEFAULT 0,
  PRIMARY KEY (`anon_key`, `comment_id`),
  KEY `idx_comment` (`comment_id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

CREATE TABLE `vt_article_comment_dislike_guests` (
  `anon_key` VARCHAR(64) NOT NULL,
  `comment_id` BIGINT NOT NULL,
  `created_at` BIGINT NOT NULL DEFAULT 0,
  PRIMARY KEY (`anon_key`, `comment_id`),
  KEY `idx_comment` (`comment_id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci;

-- ---------------------------------------------------------------------------
-- Seed rows. Explicit ids keep a re-run harmless (duplicates are tolerated).
-- No user rows: an imported user would make start-up adopt a half-installed
-- database. vt_schema_migrations stays empty so the first start stamps it.
-- ---------------------------------------------------------------------------

-- Group 1 holds the installer's administrator and cannot be deleted; group 2
-- receives every new account and is the permission template of new groups.
INSERT INTO `vt_groups` (`id`, `slug`, `name`, `description`, `categories_scope_mode`, `status`, `sort_order`, `created_at`, `updated_at`) VALUES
  (1, 'admin', '管理员', '', 1, 1, 1, UNIX_TIMESTAMP(), UNIX_TIMESTAMP()),
  (2, 'member', '注册用户', '', 1, 1, 2, UNIX_TIMESTAMP(), UNIX_TIMESTAMP());

INSERT INTO `vt_permissions` (`id`, `slug`, `name`) VALUES
  (1, 'item.submit', 'Submit items'),
  (2, 'item.delete_own', 'Delete own items'),
  (3, 'article.submit', 'Submit articles'),
  (4, 'article.delete_own', 'Delete own articles');

INSERT INTO `vt_group_permissions` (`group_id`, `permission_id`) VALUES
  (1, 1), (1, 2), (1, 3), (1, 4),
  (2, 1), (2, 2), (2, 3), (2, 4);

-- Settings screen rows. The two MiB fields must never be blank (the screen
-- refuses to save then); the others show the values the application uses.
-- site_* and language_* stay unseeded: their live values are in config.json
-- or follow the build's default language.
INSERT INTO `vt_config` (`config_key`, `config_value`, `config_type`, `description`, `updated_at`) VALUES
  ('register_enabled', '1', 'boolean', NULL, UNIX_TIMESTAMP()),
  ('default_user_group_id', '2', 'number', NULL, UNIX_TIMESTAMP()),
  ('download_need_login', '0', 'boolean', NULL, UNIX_TIMESTAMP()),
  ('download_check_referer', '1', 'boolean', NULL, UNIX_TIMESTAMP()),
  ('download_illegal_referer_redirect', '', 'string', NULL, UNIX_TIMESTAMP()),
  ('comment_moderation', '0', 'number', NULL, UNIX_TIMESTAMP()),
  ('preview_max_files', '500', 'number', NULL, UNIX_TIMESTAMP()),
  ('preview_max_unzip_bytes', '52428800', 'number', NULL, UNIX_TIMESTAMP()),
  ('upload_max_file_bytes', '524288000', 'number', NULL, UNIX_TIMESTAMP()),
  ('mime_allow_screenshot', 'image/jpeg,image/png,image/gif,image/webp', 'string', NULL, UNIX_TIMESTAMP()),
  ('mime_allow_video', 'video/mp4,video/webm,video/ogg', 'string', NULL, UNIX_TIMESTAMP()),
  ('mime_allow_archive', 'application/zip,application/x-zip-compressed', 'string', NULL, UNIX_TIMESTAMP()),
  ('ext_allow_screenshot', 'jpg,jpeg,png,gif,webp', 'string', NULL, UNIX_TIMESTAMP()),
  ('ext_allow_video', 'mp4,webm,ogg', 'string', NULL, UNIX_TIMESTAMP()),
  ('ext_allow_archive', 'zip', 'string', NULL, UNIX_TIMESTAMP()),
  ('ai_search_enabled', '0', 'boolean', NULL, UNIX_TIMESTAMP()),
  ('ai_search_top_k', '8', 'number', NULL, UNIX_TIMESTAMP()),
  ('ai_search_timeout_ms', '30000', 'number', NULL, UNIX_TIMESTAMP()),
  ('ai_form_fill_timeout_ms', '60000', 'number', NULL, UNIX_TIMESTAMP()),
  ('ai_form_fill_retry_max', '1', 'number', NULL, UNIX_TIMESTAMP()),
  ('ai_search_score_threshold', '0.3', 'string', NULL, UNIX_TIMESTAMP()),
  ('ai_search_include_detail_snippet', '1', 'boolean', NULL, UNIX_TIMESTAMP()),
  ('ai_search_detail_snippet_runes', '600', 'number', NULL, UNIX_TIMESTAMP()),
  ('ai_search_history_messages', '6', 'number', NULL, UNIX_TIMESTAMP());

-- Starter dictionaries, so members can submit right after installation.
-- Nothing refers to them yet: the administrator may edit or delete any row.
INSERT INTO `vt_dict_categories` (`id`, `slug`, `parent_id`, `name_zh`, `name_en`, `sort_order`, `status`, `created_at`) VALUES
  (1, 'website', 0, '网站建设', 'Websites', 10, 1, UNIX_TIMESTAMP()),
  (2, 'management_system', 0, '管理系统', 'Management systems', 20, 1, UNIX_TIMESTAMP()),
  (3, 'ecommerce', 0, '电子商务', 'E-commerce', 30, 1, UNIX_TIMESTAMP()),
  (4, 'mobile_app', 0, '移动应用', 'Mobile apps', 40, 1, UNIX_TIMESTAMP()),
  (5, 'game', 0, '游戏', 'Games', 50, 1, UNIX_TIMESTAMP()),
  (6, 'tool', 0, '工具软件', 'Tools', 60, 1, UNIX_TIMESTAMP()),
  (7, 'library', 0, '类库组件', 'Libraries and components', 70, 1, UNIX_TIMESTAMP()),
  (8, 'other', 0, '其他', 'Other', 990, 1, UNIX_TIMESTAMP());

INSERT INTO `vt_dict_code_langs` (`id`, `slug`, `name_zh`, `name_en`, `sort_order`, `status`) VALUES
  (1, 'php', 'PHP', 'PHP', 10, 1),
  (2, 'java', 'Java', 'Java', 20, 1),
  (3, 'python', 'Python', 'Python', 30, 1),
  (4, 'javascript', 'JavaScript', 'JavaScript', 40, 1),
  (5, 'typescript', 'TypeScript', 'TypeScript', 50, 1),
  (6, 'go', 'Go', 'Go', 60, 1),
  (7, 'csharp', 'C#', 'C#', 70, 1),
  (8, 'cpp', 'C/C++', 'C/C++', 80, 1),
  (9, 'rust', 'Rust', 'Rust', 90, 1),
  (10, 'kotlin', 'Kotlin', 'Kotlin', 100, 1),
  (11, 'swift', 'Swift', 'Swift', 110, 1),
  (12, 'ruby', 'Ruby', 'Ruby', 120, 1),
  (13, 'other', '其他', 'Other', 990, 1);

INSERT INTO `vt_dict_databases` (`id`, `slug`, `name_zh`, `sort_order`, `status`) VALUES
  (1, 'mysql', 'MySQL', 10, 1),
  (2, 'mariadb', 'MariaDB', 20, 1),
  (3, 'postgresql', 'PostgreSQL', 30, 1),
  (4, 'sqlite', 'SQLite', 40, 1),
  (5, 'sqlserver', 'SQL Server', 50, 1),
  (6, 'oracle', 'Oracle', 60, 1),
  (7, 'mongodb', 'MongoDB', 70, 1),
  (8, 'redis', 'Redis', 80, 1),
  (9, 'other', '其他', 990, 1);

INSERT INTO `vt_dict_os` (`id`, `slug`, `name_zh`, `name_en`, `sort_order`, `status`) VALUES
  (1, 'linux', 'Linux', 'Linux', 10, 1),
  (2, 'windows', 'Windows', 'Windows', 20, 1),
  (3, 'macos', 'macOS', 'macOS', 30, 1),
  (4, 'android', 'Android', 'Android', 40, 1),
  (5, 'ios', 'iOS', 'iOS', 50, 1),
  (6, 'cross_platform', '跨平台', 'Cross-platform', 60, 1);

INSERT INTO `vt_change_feed_head` (`id`, `seq`) VALUES
  (1, 0);
