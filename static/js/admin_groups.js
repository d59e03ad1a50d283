// The group screen's form: "Edit" loads a row into it (the slug stays fixed once created),
// "New" returns it to creating. The form posts without this script too.
(function () {
  'use strict';
  var form = document.querySelector('[data-group-form]');
  if (!form) return;
  var title = document.querySelector('[data-group-form-title]');
  var f = form.elements;

  document.querySelectorAll('[data-group-edit]').forEach(function (btn) {
    btn.addEventListener('click', function () {
      var d = btn.dataset;
      f._action.value = 'update';
      f.id.value = d.id;
      f.slug.value = d.slug;
      f.slug.readOnly = true;
      f.name.value = d.name;
      f.description.value = d.description;
      f.categories_scope_mode.value = d.scope === '2' ? '2' : '1';
      f.status.value = d.status === '0' ? '0' : '1';
      f.sort_order.value = d.sort;
      title.textContent = title.getAttribute('data-title-edit') + ' #' + d.id;
      form.scrollIntoView({ behavior: 'smooth', block: 'start' });
      f.name.focus();
    });
  });
  form.querySelector('[data-group-reset]').addEventListener('click', function () {
    window.setTimeout(function () {
      f._action.value = 'create';
      f.id.value = '0';
      f.slug.readOnly = false;
      title.textContent = title.getAttribute('data-title-create');
    }, 0);
  });
})();
