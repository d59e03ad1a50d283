-- A new version of a published item names the item it replaces (docs/schema.md, "Item versions").
ALTER TABLE vt_items
  ADD COLUMN `replaces_item_id` BIGINT NULL DEFAULT NULL,
  ADD KEY `idx_replaces` (`replaces_item_id`),
  ADD KEY `idx_video_file` (`video_file_id`);
