-- The outbox is bounded by bytes as well as by mails: each mail's size, and whether it guards an
-- account (the administrator's sign-in alert, never given up to make room). Mails that waited
-- before this change are measured here.
ALTER TABLE `__PREFIX__mail_outbox`
  ADD COLUMN `guards_account` TINYINT NOT NULL DEFAULT 0,
  ADD COLUMN `size_bytes` BIGINT NOT NULL DEFAULT 0,
  ADD KEY `idx_mail_outbox_room` (`guards_account`, `size_bytes`);
UPDATE `__PREFIX__mail_outbox`
  SET `guards_account` = (`mail_type` = 'admin_login_security'),
      `size_bytes` = LENGTH(`to_email`) + COALESCE(LENGTH(`subject`), 0) + COALESCE(LENGTH(`html`), 0);
