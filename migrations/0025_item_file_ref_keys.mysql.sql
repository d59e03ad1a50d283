-- Lookups of the items that use a stored file (before a file is deleted with an item); the
-- video's key came with 0019.
ALTER TABLE `__PREFIX__items`
  ADD KEY `idx_archive_file` (`archive_file_id`),
  ADD KEY `idx_cover_file` (`cover_file_id`);
